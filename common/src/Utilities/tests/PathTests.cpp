// Folder and file path combination of the folder settings.

#include "Utilities/Path.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <wx/filefn.h>

// Feeds literal paths to wxDirName and PathTools and compares the text, sizes and results that
// come back, covering how paths are combined, made absolute, normalised and split. The larger
// tables stream the input into the failure message, so a bad row names itself. There is no
// fixture: each test prepares what it needs. Two tests set the same environment variable in the
// process, and two create a real folder under /tmp and remove it at the end.
TEST(wxDirName, TextIsAlwaysAFolder) {
    struct Case {
        const wchar_t* text;
        const wchar_t* expected;
    };
    // A trailing slash is dropped, but the root keeps its slash, since nothing would be left of it
    // otherwise.
    const Case cases[] = {
        {L"/home/user/bios", L"/home/user/bios"},
        {L"/home/user/bios/", L"/home/user/bios"},
        {L"relative/dir", L"relative/dir"},
        {L"/", L"/"},
    };
    for (const Case& c : cases) {
        const wxDirName dir(c.text);
        EXPECT_EQ(dir.ToString(), c.expected) << c.text;
        // An empty file name shows that "bios" was taken as a folder even without a closing slash;
        // plain wxFileName parsing would make it the file part.
        EXPECT_TRUE(dir.GetFilename().GetFullName().IsEmpty()) << c.text;
    }
}

TEST(wxDirName, CombineFile) {
    const wxDirName base(L"/data/orlix");
    struct Case {
        const wchar_t* file;
        const wchar_t* expected;
    };
    // The last row climbs out of the base: /data/orlix/../other/x.bin loses "orlix" and becomes
    // /data/other/x.bin.
    const Case cases[] = {
        {L"/abs/path/bios.bin", L"/abs/path/bios.bin"}, // absolute: unchanged
        {L"bios.bin", L"/data/orlix/bios.bin"},
        {L"sub/scph.bin", L"/data/orlix/sub/scph.bin"},
        {L"../other/x.bin", L"/data/other/x.bin"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(base.CombineFile(c.file).GetFullPath(), c.expected) << c.file;
}

TEST(wxDirName, CombineResolvesDotsAndEnvironment) {
    ASSERT_EQ(setenv("ORLIX_PATHTEST_DIR", "/env/value", 1), 0);
    const wxDirName base(L"/data/orlix");
    struct Case {
        const wchar_t* folder;
        const wchar_t* expected;
    };
    // In "./a/../b" the dot vanishes and ".." cancels "a", leaving "b" below the base. The
    // variable row needs expansion before the absolute check: the raw text looks relative, but its
    // value starts with a slash, so the base must not be put in front.
    const Case cases[] = {
        {L"memcards", L"/data/orlix/memcards"},
        {L"./a/../b", L"/data/orlix/b"},
        {L"/abs/./x/../y", L"/abs/y"}, // absolute ones are normalised too
        {L"$ORLIX_PATHTEST_DIR/logs", L"/env/value/logs"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(base.Combine(wxDirName(c.folder)).ToString(), c.expected) << c.folder;
}

TEST(PathTools, MakeAbsoluteFromTo) {
    wxFileName result;
    PathTools::MakeAbsoluteFromTo(wxFileName(L"inis/ui.ini"), wxDirName(L"/cfg"), result);
    EXPECT_EQ(result.GetFullPath(), L"/cfg/inis/ui.ini");

    // The same result object is used again, so nothing of the first path may remain in it.
    PathTools::MakeAbsoluteFromTo(wxFileName(L"/etc/x.ini"), wxDirName(L"/cfg"), result);
    EXPECT_EQ(result.GetFullPath(), L"/etc/x.ini");

    EXPECT_EQ(PathTools::MakeAbsoluteFrom(wxDirName(L"logs"), wxDirName(L"/cfg")).ToString(),
              L"/cfg/logs");
    EXPECT_EQ(PathTools::MakeAbsoluteFrom(wxDirName(L"/var/logs"), wxDirName(L"/cfg")).ToString(),
              L"/var/logs");
}

TEST(PathTools, PortableIniPath) {
    EXPECT_EQ(GetPortableIniPath(wxDirName(L"/opt/orlix")).GetFullPath(),
              L"/opt/orlix/orlix_portable.ini");
}

TEST(PathTools, SizeOfFileIsMinusOneWithoutAFileAndPasses4GB) {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/orlix-pathtest-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    const std::string dir = folder;
    const std::string file = dir + "/f.bin", big = dir + "/big.bin";
    FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fputs("12345", f);
    std::fclose(f);
    // A sparse file just past 4 GB: the size must not wrap on this 32-bit build.
    const int fd = open(big.c_str(), O_WRONLY | O_CREAT | O_LARGEFILE, 0600);
    ASSERT_GE(fd, 0);
    // ftruncate64 extends the file without writing data, so it takes hardly any disk space. The
    // size is 4294967303; cut to 32 bits it would read as 7.
    ASSERT_EQ(0, ftruncate64(fd, (s64(1) << 32) + 7));
    close(fd);

    EXPECT_EQ(5, PathTools::SizeOfFile(wxString::FromUTF8(file.c_str())));
    EXPECT_EQ((s64(1) << 32) + 7, PathTools::SizeOfFile(wxString::FromUTF8(big.c_str())));
    EXPECT_EQ(-1, PathTools::SizeOfFile(wxString::FromUTF8((dir + "/none").c_str())));
    // A folder counts as "no file" and gives -1 like a missing path, which keeps both apart from
    // an empty file of size 0.
    EXPECT_EQ(-1, PathTools::SizeOfFile(wxString::FromUTF8(dir.c_str())));
    std::remove(file.c_str());
    std::remove(big.c_str());
    rmdir(folder);
}

TEST(PathTools, NamesAndExtensions) {
    EXPECT_EQ(PathTools::NameOf(L"/discs/My Game.iso"), L"My Game");
    EXPECT_EQ(PathTools::FullNameOf(L"/discs/My Game.iso"), L"My Game.iso");
    // Only the last dot separates the extension, so ".tar" stays in the name.
    EXPECT_EQ(PathTools::NameOf(L"/discs/archive.tar.gz"), L"archive.tar");
    EXPECT_EQ(PathTools::ReplaceExtension(L"/a/b.iso", L"dump"), L"/a/b.dump");
    // An empty extension removes the dot as well, so the result is not "/a/b.".
    EXPECT_EQ(PathTools::ReplaceExtension(L"/a/b.iso", L""), L"/a/b");
    EXPECT_EQ(PathTools::ReplaceExtension(L"/a/b", L"ini"), L"/a/b.ini");
    EXPECT_EQ(PathTools::JoinFolderAndFile(L"/cards", L"Mcd001.ps2"), L"/cards/Mcd001.ps2");
    EXPECT_EQ(PathTools::JoinDirName(wxDirName(L"/cards"), wxFileName(L"/elsewhere/x.ps2")),
              L"/elsewhere/x.ps2");
}

TEST(PathTools, NormalizeResolvesHomeDotsAndVariables) {
    const char* home = getenv("HOME");
    ASSERT_NE(home, nullptr);
    ASSERT_EQ(setenv("ORLIX_PATHTEST_DIR", "/env/value", 1), 0);
    // Relative paths resolve against the working directory, which depends on where the tests are
    // started.
    const wxString cwd = wxGetCwd();
    struct Case {
        const wchar_t* path;
        wxString file;   // NormalizeFile
        wxString folder; // NormalizeFolder
    };
    // The last row separates the two functions: NormalizeFile keeps the closing slash and
    // NormalizeFolder removes it. It also shows that upper case is left alone.
    const Case cases[] = {
        {L"~/x/../bios", wxString::FromUTF8(home) + L"/bios", wxString::FromUTF8(home) + L"/bios"},
        {L"rel/./a", cwd + L"/rel/a", cwd + L"/rel/a"},
        {L"$ORLIX_PATHTEST_DIR/Logs", L"/env/value/Logs", L"/env/value/Logs"},
        {L"/Mixed/Case/", L"/Mixed/Case/", L"/Mixed/Case"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PathTools::NormalizeFile(c.path), c.file) << c.path;
        EXPECT_EQ(PathTools::NormalizeFolder(c.path), c.folder) << c.path;
    }
    // No environment variables here.
    EXPECT_EQ(PathTools::MakeAbsolutePath(L"$ORLIX_PATHTEST_DIR/a/../b"),
              cwd + L"/$ORLIX_PATHTEST_DIR/b");
}

TEST(wxDirName, MkdirMakesMissingParentsAndReportsFailure) {
    char folder[] = "/tmp/orlix-pathtest-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    const wxString base = wxString::FromUTF8(folder);
    const wxDirName nested(base + L"/a/b/c");
    EXPECT_TRUE(nested.Mkdir());
    EXPECT_TRUE(nested.Exists());
    // A folder that already exists counts as success, so callers can call Mkdir without asking
    // first.
    EXPECT_TRUE(nested.Mkdir()); // already there

    FILE* f = std::fopen((std::string(folder) + "/plain").c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fclose(f);
    // A plain file stands where the parent folder would have to be, so no folder can be made below
    // it.
    EXPECT_FALSE(wxDirName(base + L"/plain/sub").Mkdir());
    // The folders a/b/c are still inside, and rmdir would refuse a folder that is not empty.
    std::system((std::string("rm -rf ") + folder).c_str());
}
