#pragma once

// Every reader of outside input, driven as the system drives it, for the fuzz targets and
// for the test that replays the inputs that once broke one. A reader's clear errors (the
// project's exceptions) are the expected end of a damaged input and are swallowed here;
// anything else (a crash, a sanitizer report, a foreign exception) is a finding.

#include "Utilities/Dependencies.h"

#include <cstddef>
#include <string>
#include <vector>

namespace FuzzReaders {

struct Reader {
    const char* name;
    void (*feed)(const u8* data, size_t size);
    // Writes the project-made seed inputs of this reader into `folder`.
    void (*writeSeeds)(const std::string& folder);
};

const std::vector<Reader>& All();
// Null when no reader has this name.
const Reader* Find(const std::string& name);

} // namespace FuzzReaders
