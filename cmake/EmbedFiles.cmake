# Writes a C++ source that holds files as byte arrays: run with -DOUTPUT=<file.cpp>
# -DNAMESPACE=<namespace> -DFILES=<a|b|...>. Each file becomes `const unsigned char <stem>[]`
# and `const unsigned <stem>_size` in the namespace (the stem is the file name without its
# extension).
string(REPLACE "|" ";" FILES "${FILES}")
set(text "// Generated at build time from the files it embeds; not edited by hand.\n\nnamespace ${NAMESPACE} {\n")
foreach(file IN LISTS FILES)
  get_filename_component(stem "${file}" NAME_WE)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n    " bytes "${bytes}")
  string(APPEND text "extern const unsigned char ${stem}[] = {\n    ${bytes}\n};\n")
  string(APPEND text "extern const unsigned ${stem}_size = ${size};\n")
endforeach()
string(APPEND text "} // namespace ${NAMESPACE}\n")
file(WRITE "${OUTPUT}" "${text}")
