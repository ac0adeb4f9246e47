#pragma once

// The SIO and SIO2 on the real IOP memory map, with the recording PAD plugin loaded into the
// process's plugin manager and a memory-card component of the test's own: its cards read
// as a pattern of their offsets and every call is logged.

#include "IopCore.h"
#include "IopDma.h"
#include "IopHw.h"
#include "IopMem.h"
#include "IopTestMachine.h"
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

// ---- the memory-card component ----

struct TestMcd : McdComponentBase {
    bool present[2][4] = {};
    u64 checksum[2][4] = {};
    bool hasSize = false;
    McdSizeInfo size = {};
    std::vector<std::string> calls;
    std::vector<std::vector<u8>> writes; // the bytes of each WriteCard

    static TestMcd& It() {
        static TestMcd mcd;
        return mcd;
    }

    // What a card holds at an offset: never the same byte at neighbouring offsets or pages.
    static u8 Pattern(u32 port, u32 slot, u32 offset) {
        return u8(offset ^ (offset >> 8) ^ (offset >> 16) ^ (0x40 * port + 0x10 * slot));
    }

    void Clear() {
        *this = TestMcd();
        Fill();
    }

private:
    TestMcd() { Fill(); }
    void Log(const char* what, u32 port, u32 slot, u64 a = ~0ull, u64 b = ~0ull) {
        char text[96];
        if (b != ~0ull)
            std::snprintf(text, sizeof(text), "%s %u %u 0x%llx %llu", what, port, slot,
                          (unsigned long long)a, (unsigned long long)b);
        else if (a != ~0ull)
            std::snprintf(text, sizeof(text), "%s %u %u 0x%llx", what, port, slot,
                          (unsigned long long)a);
        else
            std::snprintf(text, sizeof(text), "%s %u %u", what, port, slot);
        calls.push_back(text);
    }
    void Fill() {
        OpenCards = [](McdComponentBase*, u32) {};
        CloseCards = [](McdComponentBase*) {};
        HasCard = [](McdComponentBase*, u32 port, u32 slot) {
            It().Log("HasCard", port, slot);
            return It().present[port & 1][slot & 3];
        };
        QuerySize = [](McdComponentBase*, u32 port, u32 slot, McdSizeInfo* out) {
            It().Log("QuerySize", port, slot);
            if (It().hasSize) *out = It().size;
        };
        ReadCard = [](McdComponentBase*, u32 port, u32 slot, u8* dest, u32 offset, int size) {
            It().Log("ReadCard", port, slot, offset, u64(size));
            for (int i = 0; i < size; ++i)
                dest[i] = Pattern(port, slot, offset + u32(i));
            return true;
        };
        WriteCard = [](McdComponentBase*, u32 port, u32 slot, const u8* src, u32 offset, int size) {
            It().Log("WriteCard", port, slot, offset, u64(size));
            It().writes.emplace_back(src, src + size);
            return true;
        };
        EraseCardBlock = [](McdComponentBase*, u32 port, u32 slot, u32 offset) {
            It().Log("EraseCardBlock", port, slot, offset);
            return true;
        };
        CardChecksum = [](McdComponentBase*, u32 port, u32 slot) {
            return It().checksum[port & 1][slot & 3];
        };
    }
};

inline McdComponentBase* CreateTestMcd(u32) {
    return &TestMcd::It();
}
inline void DestroyTestMcd(McdComponentBase*) {}
const McdComponentApi testMcdApi = {nullptr,        nullptr, nullptr, CreateTestMcd,
                                    DestroyTestMcd, nullptr, nullptr};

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
    wxString padFile;
    u16 savedFlags = 0;

    void SetUp() override {
        ASSERT_TRUE(machine.ok());
        savedFlags = EmuConfig.bitset;
        EmuConfig.MultitapPort0_Enabled = false;
        EmuConfig.MultitapPort1_Enabled = false;
        EmuConfig.McdEnableEjection = true;
        TestMcd::It().Clear();
        RecordingPad().Clear();
        sysPluginSeams = SysPluginSeams{};
        sysPluginSeams.mcdComponentApi = &testMcdApi;
        padFile = rec.files[PluginId_PAD];
        SysCorePlugins& plugins = GetCorePlugins();
        plugins.Load(rec.files);
        ASSERT_TRUE(plugins.AllLoaded());
        plugins.Init();
        ASSERT_EQ(&TestMcd::It(), CurrentMcdComponent);
        iopHwReset();
        std::memset(&sio2, 0, sizeof(sio2));
        TakeCalls();
        console.Clear();
    }
    void TearDown() override {
        SysCorePlugins& plugins = GetCorePlugins();
        plugins.Shutdown();
        plugins.Unload();
        sysPluginSeams = SysPluginSeams{};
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
