"""Lists every key of an ini file as "group<TAB>key<TAB>value" lines, read by Python's own
ini parser: keys keep their case, values are taken as written (no interpolation), and the
keys before the first group are listed under the group "root"."""

import configparser
import sys

with open(sys.argv[1], encoding="utf-8") as ini:
    text = "[root]\n" + ini.read()

parser = configparser.ConfigParser(interpolation=None, delimiters=("=",), strict=True)
parser.optionxform = str
parser.read_string(text)
for group in parser.sections():
    for key, value in parser.items(group):
        print(f"{group}\t{key}\t{value}")
