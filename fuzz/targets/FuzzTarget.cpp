// One libFuzzer target; ORLIX_FUZZ_READER names the reader it drives.

#include "FuzzReaders.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    // The lookup runs once, on the first input, and later inputs reuse its result; an unknown name
    // aborts there, before any input is fed.
    static const FuzzReaders::Reader* reader = [] {
        const FuzzReaders::Reader* r = FuzzReaders::Find(ORLIX_FUZZ_READER);
        if (!r) {
            std::fprintf(stderr, "no reader named %s\n", ORLIX_FUZZ_READER);
            std::abort();
        }
        return r;
    }();
    reader->feed(data, size);
    return 0;
}
