// Writes the seed corpus of every reader: orlix_fuzz_seeds FOLDER makes FOLDER/<reader>/.

#include "FuzzReaders.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    mkdir(root.c_str(), 0755);
    for (const FuzzReaders::Reader& r : FuzzReaders::All()) {
        const std::string folder = root + "/" + r.name;
        mkdir(folder.c_str(), 0755);
        r.writeSeeds(folder);
    }
    return 0;
}
