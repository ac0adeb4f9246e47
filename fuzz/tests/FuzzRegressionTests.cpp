// Every input that once crashed or hung a reader, fed again to the same reader entry the
// fuzz target drives (fuzz/regressions/<reader>/), together with the project's seeds.
// Each input is fed twice: some faults only show in what a failed read leaves behind for
// the next one.

#include "FuzzReaders.h"

#include <gtest/gtest.h>
#include <wx/dir.h>
#include <wx/filename.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<u8> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> FilesOf(const std::string& folder) {
    std::vector<std::string> files;
    wxArrayString names;
    if (wxDirExists(wxString::FromUTF8(folder.c_str())))
        wxDir::GetAllFiles(wxString::FromUTF8(folder.c_str()), &names, wxEmptyString, wxDIR_FILES);
    for (const wxString& name : names)
        files.push_back(std::string(name.ToUTF8().data()));
    std::sort(files.begin(), files.end());
    return files;
}

class FuzzRegression : public ::testing::TestWithParam<FuzzReaders::Reader> {};

TEST_P(FuzzRegression, SavedInputsAndSeedsEndInAClearError) {
    const FuzzReaders::Reader& reader = GetParam();
    char seeds[] = "/tmp/orlix-seeds-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(seeds));
    reader.writeSeeds(seeds);

    std::vector<std::string> inputs =
        FilesOf(std::string(ORLIX_SOURCE_DIR "/fuzz/regressions/") + reader.name);
    const std::vector<std::string> seedFiles = FilesOf(seeds);
    EXPECT_FALSE(seedFiles.empty()) << "every reader has seeds";
    inputs.insert(inputs.end(), seedFiles.begin(), seedFiles.end());
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input);
        const std::vector<u8> bytes = ReadBytes(input);
        // A crash, a sanitizer report or a foreign exception ends the program here.
        reader.feed(bytes.data(), bytes.size());
        reader.feed(bytes.data(), bytes.size());
    }
    for (const std::string& seed : seedFiles)
        std::remove(seed.c_str());
    rmdir(seeds);
}

INSTANTIATE_TEST_SUITE_P(Readers, FuzzRegression, ::testing::ValuesIn(FuzzReaders::All()),
                         [](const ::testing::TestParamInfo<FuzzReaders::Reader>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
