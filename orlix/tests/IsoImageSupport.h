#pragma once

// ISO 9660 images for tests: a tree of files laid out in a temporary folder, made into an
// image by genisoimage, listed and extracted by isoinfo as the reference, and read back
// through a file-backed SectorReader of 2048-byte sectors. Patch helpers craft broken
// images from a valid one.

#include "HostTools.h"
#include "IsoFS.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace IsoImage {

// Deterministic contents of a test file: a byte pattern seeded by the file's name.
inline std::vector<unsigned char> Contents(const std::string& seed, size_t size) {
    std::vector<unsigned char> data(size);
    u32 x = 2166136261u;
    for (char c : seed)
        x = (x ^ u8(c)) * 16777619u;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        data[i] = u8(x);
    }
    return data;
}

// A folder of files to be made into an image; paths are relative, "/" separated.
class Tree {
public:
    explicit Tree(const HostTools::TempDir& dir) : m_root(dir / "tree") {
        HostTools::Run("mkdir -p '" + m_root + "'");
    }

    bool AddFile(const std::string& path, const std::vector<unsigned char>& data) {
        const size_t slash = path.rfind('/');
        if (slash != std::string::npos)
            HostTools::Run("mkdir -p '" + m_root + "/" + path.substr(0, slash) + "'");
        return HostTools::WriteFile(m_root + "/" + path, data.data(), data.size());
    }
    bool AddFile(const std::string& path, size_t size) {
        return AddFile(path, Contents(path, size));
    }
    bool AddText(const std::string& path, const std::string& text) {
        return AddFile(path, std::vector<unsigned char>(text.begin(), text.end()));
    }

    // Runs genisoimage with the options ("-iso-level 2", "-J", "-N" ...); false (with the
    // tool's output as a test failure) when it fails.
    bool Make(const std::string& image, const std::string& options = "") const {
        const HostTools::Result r = HostTools::Run(
            "genisoimage -quiet " + options + " -o '" + image + "' '" + m_root + "'", 120);
        if (r.status != 0) ADD_FAILURE() << "genisoimage " << options << ":\n" << r.output;
        return r.status == 0;
    }

    const std::string& root() const { return m_root; }

private:
    std::string m_root;
};

// An image at dir/disc.iso holding one file of `size` pattern bytes, with the image's own
// bytes read back for the test to compare sectors against; false (with the failure
// reported) when it cannot be made or read.
inline bool OneFileImage(const HostTools::TempDir& dir, const std::string& name, size_t size,
                         std::string& image, std::vector<unsigned char>& bytes) {
    Tree tree(dir);
    image = dir / "disc.iso";
    if (!tree.AddFile(name, size) || !tree.Make(image)) return false;
    const bool read = HostTools::ReadFile(image, bytes);
    if (!read) ADD_FAILURE() << "cannot read " << image;
    return read;
}

// One entry of isoinfo's listing.
struct ListedEntry {
    std::string name;
    bool isDir = false;
    u32 size = 0;
    u32 extent = 0;
};

// isoinfo -l: every directory path ("/", "/A/B/") with its entries in listing order.
inline std::map<std::string, std::vector<ListedEntry>> List(const std::string& image) {
    std::map<std::string, std::vector<ListedEntry>> dirs;
    const HostTools::Result r = HostTools::Run("isoinfo -l -i '" + image + "'", 120);
    if (r.status != 0) {
        ADD_FAILURE() << "isoinfo -l:\n" << r.output;
        return dirs;
    }
    std::istringstream lines(r.output);
    std::string line, current;
    const std::string heading = "Directory listing of ";
    while (std::getline(lines, line)) {
        if (line.compare(0, heading.size(), heading) == 0) {
            current = line.substr(heading.size());
            while (!current.empty() && current.back() == ' ')
                current.pop_back();
            dirs[current];
            continue;
        }
        // "d---------   0    0    0            2048 Dec 27 2026 [     23 02]  NAME;1 "
        const size_t open = line.find('[');
        const size_t close = line.find(']');
        if (current.empty() || line.size() < 10 || open == std::string::npos ||
            close == std::string::npos || close < open)
            continue;
        ListedEntry e;
        e.isDir = line[0] == 'd';
        std::istringstream fields(line.substr(10, open - 10));
        std::string links, uid, gid;
        fields >> links >> uid >> gid >> e.size;
        std::istringstream ext(line.substr(open + 1, close - open - 1));
        ext >> e.extent;
        // The name follows "]  " and ends with one space.
        std::string name = line.substr(std::min(line.size(), close + 3));
        if (!name.empty() && name.back() == ' ') name.pop_back();
        e.name = name;
        dirs[current].push_back(e);
    }
    return dirs;
}

// isoinfo -x: the file's bytes ("/DIR/FILE.TXT;1").
inline bool Extract(const std::string& image, const std::string& isoPath,
                    const std::string& scratch, std::vector<unsigned char>& out) {
    const HostTools::Result r =
        HostTools::Run("isoinfo -i '" + image + "' -x '" + isoPath + "' > '" + scratch + "'", 120);
    if (r.status != 0) {
        ADD_FAILURE() << "isoinfo -x " << isoPath << ":\n" << r.output;
        return false;
    }
    return HostTools::ReadFile(scratch, out);
}

// 2048-byte sectors of an image file. Counts its reads; a sector listed in failAt, or one
// past the file, fails.
class FileSectorReader : public SectorReader {
public:
    explicit FileSectorReader(const std::string& path) : m_fd(open(path.c_str(), O_RDONLY)) {
        struct stat st;
        if (m_fd >= 0 && fstat(m_fd, &st) == 0) m_blocks = s32(st.st_size / IsoSectorSize);
    }
    ~FileSectorReader() override {
        if (m_fd >= 0) close(m_fd);
    }
    FileSectorReader(const FileSectorReader&) = delete;
    FileSectorReader& operator=(const FileSectorReader&) = delete;

    bool ok() const { return m_fd >= 0; }
    s32 GetBlockCount() const override { return m_blocks; }
    bool ReadSector(u8* buffer, u32 sector) override {
        ++reads;
        for (u32 bad : failAt)
            if (bad == sector) return false;
        const off_t at = off_t(sector) * IsoSectorSize;
        return pread(m_fd, buffer, IsoSectorSize, at) == ssize_t(IsoSectorSize);
    }

    std::vector<u32> failAt;
    u64 reads = 0;

private:
    int m_fd;
    s32 m_blocks = 0;
};

// The image's bytes, to be patched and written back.
class Patch {
public:
    explicit Patch(const std::string& image) : m_path(image) { HostTools::ReadFile(image, bytes); }

    u32 Le32(size_t at) const {
        return u32(bytes[at]) | u32(bytes[at + 1]) << 8 | u32(bytes[at + 2]) << 16 |
               u32(bytes[at + 3]) << 24;
    }
    // Both-endian 32-bit field (little-endian then big-endian copy).
    void SetBoth32(size_t at, u32 value) {
        for (int i = 0; i < 4; ++i) {
            bytes[at + i] = u8(value >> (8 * i));
            bytes[at + 7 - i] = u8(value >> (8 * i));
        }
    }
    // The root record inside the primary volume descriptor at sector 16.
    static size_t RootRecord() { return 16 * IsoSectorSize + 156; }
    // The byte offset of the record named `name` in the directory whose record is at
    // `dirRecord`, or 0.
    size_t FindRecord(size_t dirRecord, const std::string& name) const {
        const size_t start = size_t(Le32(dirRecord + 2)) * IsoSectorSize;
        const size_t end = start + Le32(dirRecord + 10);
        for (size_t at = start; at < end && at < bytes.size();) {
            const u8 length = bytes[at];
            if (length == 0) {
                at = (at / IsoSectorSize + 1) * IsoSectorSize;
                continue;
            }
            if (bytes[at + 32] == name.size() &&
                std::memcmp(&bytes[at + 33], name.data(), name.size()) == 0)
                return at;
            at += length;
        }
        return 0;
    }
    bool Write(const std::string& path) const {
        return HostTools::WriteFile(path, bytes.data(), bytes.size());
    }
    void Truncate(size_t size) { bytes.resize(size); }

    std::vector<unsigned char> bytes;

private:
    std::string m_path;
};

} // namespace IsoImage
