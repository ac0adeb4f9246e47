#pragma once

// BIOS images of the project's own for tests that run the machine from its reset vector:
// guest code assembled at test time with the host's R5900 cross tools and packed in the
// test ROM's layout (TestRomLayout.h: the code at guest 0xBFC00000, then a ROM directory
// with RESET, ROMDIR and ROMVER entries as the BIOS loader expects). ScopedBios writes the
// image and makes it the configured BIOS for the life of the scope.

#include "EeReset.h"
#include "EeSysServices.h"
#include "Memory.h"
#include "System/Config.h"
#include "System/SysHostMemory.h"

#include "HostTools.h"
#include "TestRomLayout.h"

#include <gtest/gtest.h>
#include <wx/filename.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace TestRom {

// Assembles R5900 source (GNU syntax, `.set noreorder` is up to the source) linked at the
// reset vector; the code bytes of its .text come back in `code`.
inline bool Assemble(const std::string& source, const HostTools::TempDir& dir,
                     std::vector<u8>& code) {
    if (!HostTools::WriteFile(dir / "rom.s", source.data(), source.size())) {
        ADD_FAILURE() << "cannot write the ROM source";
        return false;
    }
    const std::string as = "mipsel-linux-gnu-as -march=r5900 -EL -o '" + (dir / "rom.o") + "' '" +
                           (dir / "rom.s") + "'";
    const std::string ld = "mipsel-linux-gnu-ld -EL -Ttext=0xBFC00000 -e 0xBFC00000 -o '" +
                           (dir / "rom.elf") + "' '" + (dir / "rom.o") + "'";
    const std::string copy = "mipsel-linux-gnu-objcopy -O binary -j .text '" + (dir / "rom.elf") +
                             "' '" + (dir / "rom.bin") + "'";
    for (const std::string& step : {as, ld, copy}) {
        const HostTools::Result r = HostTools::Run(step);
        if (r.status != 0) {
            ADD_FAILURE() << step << "\n" << r.output;
            return false;
        }
    }
    return HostTools::ReadFile(dir / "rom.bin", code);
}

// The address of a symbol of the last ROM that Assemble linked in `dir`; 0 when missing.
inline u32 SymbolAddress(const HostTools::TempDir& dir, const std::string& name) {
    const HostTools::Result r = HostTools::Run("mipsel-linux-gnu-nm '" + (dir / "rom.elf") + "'");
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string addr, kind, sym;
        if (fields >> addr >> kind >> sym && sym == name)
            return static_cast<u32>(
                std::strtoull(addr.c_str(), nullptr, 16)); // nm may print 64 bits
    }
    return 0;
}

// Writes the image as the configured BIOS; the previous setting comes back at the end.
class ScopedBios {
public:
    explicit ScopedBios(const std::vector<u8>& image) : m_saved(EmuConfig.BiosPath) {
        EXPECT_TRUE(m_dir.ok());
        const std::string path = m_dir / "TESTROM.BIN";
        EXPECT_TRUE(HostTools::WriteFile(path, image.data(), image.size()));
        EmuConfig.BiosPath = wxFileName(wxString::FromUTF8(path.c_str()));
    }
    ~ScopedBios() { EmuConfig.BiosPath = m_saved; }
    ScopedBios(const ScopedBios&) = delete;
    ScopedBios& operator=(const ScopedBios&) = delete;

private:
    HostTools::TempDir m_dir;
    wxFileName m_saved;
};

// The machine's memory reserved for the scope, its units connected as the machine's set-up
// connects them, and the machine put at its reset vectors by a full EE reset (which resets
// the IOP too), as the core thread does.
class MachineFromReset {
public:
    MachineFromReset() {
        Current() = &m_memory;
        m_memory.ReserveAll();
        const EeSysServices saved = eeSysServices;
        eeSysServices.ResetVmMemory = [] { Current()->ResetAll(); };
        eeCpuFullReset();
        eeSysServices = saved;
    }
    ~MachineFromReset() { Current() = nullptr; }
    MachineFromReset(const MachineFromReset&) = delete;
    MachineFromReset& operator=(const MachineFromReset&) = delete;

    static u32 IopRamWord(u32 offset) { return Word(GuestMemory.iopMem + offset); }
    static u32 EeRamWord(u32 offset) { return Word(GuestMemory.eeMem + offset); }

private:
    static SysHostMemory*& Current() {
        static SysHostMemory* memory = nullptr;
        return memory;
    }
    static u32 Word(const u8* at) {
        u32 v;
        std::memcpy(&v, at, 4);
        return v;
    }

    SysHostMemory m_memory;
};

} // namespace TestRom
