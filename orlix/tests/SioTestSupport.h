#pragma once

// The SIO and SIO2 on the real IOP memory map, with the recording PAD plugin loaded into the
// process's plugin manager and the built-in memory-card component over card files in a
// temporary folder.

#include "HostTools.h"
#include "IopCore.h"
#include "IopDma.h"
#include "IopHw.h"
#include "IopMem.h"
#include "IopTestMachine.h"
#include "McdFile.h"
#include "Sio.h"
#include "StateSectionSupport.h"

#include "System/Config.h"
#include "System/Plugins.h"
#include "System/tests/PluginSupport.h"

#include "CapturedConsole.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace SioTest {

// ---- the memory cards ----

// The built-in component's card files, in the fixture's temporary folder: a card is a whole
// blank-sized file whose bytes are a pattern of their slot and offset, so what the SIO reads
// back shows which card and offset a command reached, and a write or erase shows in the file.
inline std::string& CardDir() {
    static std::string dir;
    return dir;
}
inline bool* CardEnabled() {
    static bool enabled[McdSlotCount] = {};
    return enabled;
}
inline std::string CardPath(u32 port, u32 slot) {
    return CardDir() + "/" + McdDefaultFileName(McdSlotToIndex(port, slot)).ToStdString();
}

// Never the same byte at neighbouring offsets or pages, and different on each slot's card.
// The cards' checksums (XORs of 8-byte words) cancel out: ChangeCardByte gives one its own.
inline u8 Pattern(u32 port, u32 slot, u32 offset) {
    return u8((offset ^ (offset >> 8) ^ (offset >> 16)) + 0x40 * port + 0x10 * slot + 0x5A);
}

inline std::vector<u8> PatternBytes(u32 port, u32 slot, u32 offset, u32 size) {
    std::vector<u8> bytes(size);
    for (u32 i = 0; i < size; ++i)
        bytes[i] = Pattern(port, slot, offset + i);
    return bytes;
}

// The card file's bytes at an offset (short past its end).
inline std::vector<u8> CardBytes(u32 port, u32 slot, u32 offset, u32 size) {
    std::vector<u8> bytes(size);
    FILE* f = std::fopen(CardPath(port, slot).c_str(), "rb");
    if (!f) return {};
    size_t got = 0;
    if (std::fseek(f, long(offset), SEEK_SET) == 0) got = std::fread(bytes.data(), 1, size, f);
    std::fclose(f);
    bytes.resize(got);
    return bytes;
}

// Puts the pattern back over a range of a card file.
inline bool RestoreCard(u32 port, u32 slot, u32 offset, u32 size) {
    const std::vector<u8> bytes = PatternBytes(port, slot, offset, size);
    FILE* f = std::fopen(CardPath(port, slot).c_str(), "r+b");
    if (!f) return false;
    const bool ok =
        std::fseek(f, long(offset), SEEK_SET) == 0 && std::fwrite(bytes.data(), 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// Another card in the slot: one byte of its file differs from the pattern.
inline bool ChangeCardByte(u32 port, u32 slot, u32 offset) {
    const u8 other = u8(Pattern(port, slot, offset) ^ 0x80);
    FILE* f = std::fopen(CardPath(port, slot).c_str(), "r+b");
    if (!f) return false;
    const bool ok = std::fseek(f, long(offset), SEEK_SET) == 0 && std::fwrite(&other, 1, 1, f) == 1;
    return std::fclose(f) == 0 && ok;
}

struct CardSlot {
    u32 port;
    u32 slot;
};

// Exactly these slots hold cards: each is made once with its pattern, and the component
// opens the enabled set again.
inline void UseCards(std::initializer_list<CardSlot> slots) {
    for (uint index = 0; index < McdSlotCount; ++index)
        CardEnabled()[index] = false;
    for (const CardSlot& c : slots) {
        const std::string path = CardPath(c.port, c.slot);
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            std::fclose(f);
        } else {
            const std::vector<u8> bytes = PatternBytes(c.port, c.slot, 0, McdBlankCardBytes);
            ASSERT_TRUE(HostTools::WriteFile(path, bytes.data(), bytes.size()));
        }
        CardEnabled()[McdSlotToIndex(c.port, c.slot)] = true;
    }
    ASSERT_NE(nullptr, CurrentMcdComponent);
    CurrentMcdComponent->OpenCards(CurrentMcdComponent, 0);
    for (const CardSlot& c : slots)
        ASSERT_TRUE(GetCorePlugins().McdIsPresent(c.port, c.slot));
}

// ---- the machine ----

namespace Addr {
const u32 SioData = 0x1F801040;
const u32 SioStat = 0x1F801044;
const u32 SioCtrl = 0x1F80104A;
const u32 Sio2Send3 = 0x1F808200;
const u32 Sio2FifoIn = 0x1F808260;
const u32 Sio2FifoOut = 0x1F808264;
const u32 Sio2Ctrl = 0x1F808268;
const u32 Sio2Recv1 = 0x1F80826C;
const u32 Sio2Recv3 = 0x1F808274;
const u32 Dpcr2 = 0x1F801570;
const u32 Dicr2 = 0x1F801574;
} // namespace Addr

inline u32 Ch(u32 channel, u32 offset) {
    return iopDmaChannelBase(channel) + offset;
}

inline bool SioIrq() {
    return (iopHwReg32(IopHwAddr::IStat) >> 7) & 1;
}
inline void ClearSioIrq() {
    iopHwReg32(IopHwAddr::IStat) &= ~(1u << 7);
}

// Lines of the console capture that contain `text`.
inline int CountLines(const CapturedConsole& console, const wxString& text) {
    int n = 0;
    for (const wxString& line : console.Lines())
        n += line.Find(text) != wxNOT_FOUND;
    return n;
}

class SioMachineTest : public ::testing::Test {
protected:
    CapturedConsole console;
    IopTestMachine machine;
    RecordingSet rec;
    HostTools::TempDir cardDir;
    wxString padFile;
    u16 savedFlags = 0;

    void SetUp() override {
        ASSERT_TRUE(machine.ok());
        ASSERT_TRUE(cardDir.ok());
        savedFlags = EmuConfig.bitset;
        EmuConfig.MultitapPort0_Enabled = false;
        EmuConfig.MultitapPort1_Enabled = false;
        EmuConfig.McdEnableEjection = true;
        RecordingPad().Clear();
        CardDir() = cardDir.path();
        for (uint index = 0; index < McdSlotCount; ++index)
            CardEnabled()[index] = false;
        mcdAppSeams.GetMcdFilePath = [](uint index) {
            return wxString::FromUTF8((CardDir() + "/").c_str()) + McdDefaultFileName(index);
        };
        mcdAppSeams.IsMcdEnabled = [](uint index) {
            return index < McdSlotCount && CardEnabled()[index];
        };
        padFile = rec.files[PluginId_PAD];
        SysCorePlugins& plugins = GetCorePlugins();
        plugins.Load(rec.files);
        ASSERT_TRUE(plugins.AllLoaded());
        plugins.Init();
        UseCards({});
        if (HasFatalFailure()) return;
        iopHwReset();
        std::memset(&sio2, 0, sizeof(sio2));
        TakeCalls();
        console.Clear();
    }
    void TearDown() override {
        SysCorePlugins& plugins = GetCorePlugins();
        plugins.Shutdown();
        plugins.Unload();
        mcdAppSeams = {};
        EmuConfig.bitset = savedFlags;
        TakeCalls();
    }

    // The PAD plugin in use: the recording one, or a variant such as "rec_PAD_noslot".
    void UsePad(const char* name) {
        const wxString file = RecordingPlugin(name);
        if (file == padFile) return;
        SysCorePlugins& plugins = GetCorePlugins();
        plugins.LoadPlugin(PluginId_PAD, file);
        plugins.InitPlugin(PluginId_PAD);
        padFile = file;
        TakeCalls();
    }

    // ---- the SIO registers ----
    static void SelectPort(u32 port) { iopMemStore16(Addr::SioCtrl, u16((port << 13) | 2)); }
    static u8 RegisterByte(u8 b) {
        iopMemStore8(Addr::SioData, b);
        return iopMemLoad8(Addr::SioData);
    }

    // ---- SIO2 ----
    static void Sio2NewTransfer() { iopMemStore32(Addr::Sio2Ctrl, 0); }
    static void Sio2EndTransfer() { iopMemStore32(Addr::Sio2Ctrl, 1); }
    static void Sio2Command(u32 i, u32 port, u32 length) {
        iopMemStore32(Addr::Sio2Send3 + 4 * i, port | (length << 8));
    }
    static void FifoByte(u8 b) { iopMemStore8(Addr::Sio2FifoIn, b); }
    static u8 FifoReply() { return iopMemLoad8(Addr::Sio2FifoOut); }
};

} // namespace SioTest
