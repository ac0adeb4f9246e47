// The savestate stream: round trips of the whole machine, the tags, damaged input, the
// BIOS check, the blocks of units built elsewhere and what a read redoes afterwards.

#include "SaveStateSupport.h"
#include "Sif.h"
#include "SifState.h"

#include "CdRom.h"
#include "Gif.h"
#include "Gs.h"
#include "Ipu.h"
#include "IopCounters.h"
#include "IpuDma.h"
#include "Vif.h"

#include "IopState.h"
#include "MemoryTypes.h"
#include "Spr.h"
#include "SprState.h"
#include "System/BiosTools.h"
#include "tests/ConsoleCapture.h"
#include "Vtlb.h"

#include "Utilities/Exceptions.h"

#include <gtest/gtest.h>

#include <string>

using namespace StateTest;

namespace {

// Records where each tag was passed to the stream.
class TagRecordingWriter : public SaveStateWriter {
public:
    struct Place {
        std::string tag;
        s32 position;
    };
    std::vector<Place> tags;
    explicit TagRecordingWriter(VmStateBuffer& buffer) : SaveStateWriter(buffer) {}
    void FreezeBytes(void* data, int size) override {
        if (data == m_tagspace) tags.push_back({m_tagspace, Position()});
        SaveStateWriter::FreezeBytes(data, size);
    }
};

std::vector<u8> Bytes(VmStateBuffer& buffer, s32 length) {
    return std::vector<u8>(buffer.GetPtr(), buffer.GetPtr() + length);
}

wxString LoadErrorOf(VmStateBuffer& buffer, void (*read)(StateFreezeBase&)) {
    try {
        SaveStateReader reader(buffer);
        read(reader);
    } catch (Exception::SaveStateLoadError& ex) {
        return ex.DiagMsg.empty() ? wxString(L"(no message)") : ex.DiagMsg;
    }
    return wxString();
}

void ReadStructures(StateFreezeBase& state) {
    state.BiosCheck().FreezeSections();
}

class SaveStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        Machine::Get();
        RegisterDoubles();
        BiosChecksum = 0x1234ABCD;
        BiosDescription = L"Test BIOS";
    }
    void TearDown() override { UnregisterDoubles(); }

    // The structures (BIOS check and sections) of the current machine.
    s32 WriteStructures(VmStateBuffer& buffer) {
        SaveStateWriter writer(buffer);
        writer.BiosCheck().FreezeSections();
        return writer.Position();
    }
};

TEST_F(SaveStateTest, WholeMachineReadsBackByteForByteToTheSamePosition) {
    Machine::Get().Scramble(7);
    VmStateBuffer first(L"first");
    SaveStateWriter writer(first);
    writer.FreezeEverything();
    const s32 length = writer.Position();
    // The layout's fixed size: memory images, BIOS check, sections with the doubles'
    // counted buffers half full, seven empty plugin blocks.
    const s32 images =
        0x2000000 + 0x4000 + 0x10000 + 0x200000 + 0x10000 + 0x1000 + 0x1000 + 0x4000 + 0x4000;
    EXPECT_GE(first.GetSizeInBytes(), length);
    EXPECT_GT(length, images);
    for (const DoubleState& d : Doubles())
        EXPECT_EQ(1, d.calls);

    const std::vector<u8> saved = Bytes(first, length);
    Machine::Get().Scramble(99);
    FillDoubles(200);
    SaveStateReader reader(first);
    reader.FreezeEverything();
    EXPECT_EQ(length, reader.Position());

    VmStateBuffer second(L"second");
    SaveStateWriter again(second);
    again.FreezeEverything();
    ASSERT_EQ(length, again.Position());
    const std::vector<u8> reread = Bytes(second, length);
    for (s32 i = 0; i < length; ++i)
        if (saved[size_t(i)] != reread[size_t(i)]) {
            ADD_FAILURE() << "first difference at " << i - images;
            break;
        }
}

TEST_F(SaveStateTest, SectionLayoutFollowsTheFormat) {
    VmStateBuffer buffer;
    TagRecordingWriter writer(buffer);
    writer.BiosCheck().FreezeSections();
    std::vector<std::string> names;
    for (const auto& place : writer.tags)
        names.push_back(place.tag);
    const std::vector<std::string> expected = {
        "BIOS",   "cpuRegs", "Cycles", "EE-Subsystems", "GIFpath", "vuMicroRegs",    "VIFdma",
        "SIFdma", "IPU",     "IPUdma", "GIFdma",        "SPRdma",  "IOP-Subsystems", "iopCounters",
        "sio",    "sio2",    "cdrom",  "cdvd",          "deci2"};
    EXPECT_EQ(expected, names);
    auto at = [&](const char* tag) {
        for (const auto& place : writer.tags)
            if (place.tag == tag) return place.position;
        return -1;
    };
    // Fixed distances between tags, from the sizes of the blocks.
    EXPECT_EQ(32 + 4 + 256, at("cpuRegs"));
    EXPECT_EQ(at("cpuRegs") + 32 + 984 + 792 + 264 + 2304, at("Cycles"));
    EXPECT_EQ(at("Cycles") + 32 + 28, at("EE-Subsystems"));
    EXPECT_EQ(at("EE-Subsystems") + 32 + 144 + 8192 + 1 + 4, at("GIFpath"));
    EXPECT_EQ(at("GIFpath") + 32 + 144, at("vuMicroRegs"));
    EXPECT_EQ(at("vuMicroRegs") + 32 + 2088, at("VIFdma"));
    EXPECT_EQ(at("VIFdma") + 32 + 4 + 120 + 4 + 2048 + 120 + 4 + 2048, at("SIFdma"));
    EXPECT_EQ(at("sio2") + 32 + 8628, at("cdrom"));
    EXPECT_EQ(at("deci2") + 32 + 4 + 4 + 256, writer.Position());
}

TEST_F(SaveStateTest, BlocksOfUnitsNotBuiltKeepTheFormat) {
    VmStateBuffer withUnits;
    const s32 full = WriteStructures(withUnits);
    UnregisterDoubles();
    VmStateBuffer without;
    const s32 empty = WriteStructures(without);
    // Every counted block is stored with a count of 0.
    EXPECT_EQ(full - 2048 - 2048 - 128, empty);
    // The placeholders read back, with their tags checked...
    EXPECT_EQ(wxString(), LoadErrorOf(without, ReadStructures));
    // ...and a registered unit's state is read past when its unit is missing now.
    EXPECT_EQ(wxString(), LoadErrorOf(withUnits, ReadStructures));
}

// A unit whose block is not the size the format fixes would shift every later block.
TEST_F(SaveStateTest, RegisteredBlockOfTheWrongSizeIsCaught) {
    SaveStateRegisterSection(StateSection_SprDma, [](StateFreezeBase& state) {
        u32 word = 0;
        state.Freeze(word); // 4 bytes of the 38
    });
    VmStateBuffer buffer;
    SaveStateWriter writer(buffer);
    try {
        writer.BiosCheck().FreezeSections();
        FAIL() << "no error";
    } catch (Exception::RuntimeError& ex) {
        EXPECT_EQ(L"Savestate section 'SPR DMA' took 4 bytes; its layout holds 38.", ex.DiagMsg);
    }
}

TEST_F(SaveStateTest, CountedBlockAboveItsBufferIsRefused) {
    VmStateBuffer buffer;
    TagRecordingWriter writer(buffer);
    writer.BiosCheck().FreezeSections();
    s32 sifdma = -1;
    for (const auto& place : writer.tags)
        if (place.tag == "SIFdma") sifdma = place.position;
    // VIF1's count sits right before its 2048 bytes, right before the "SIFdma" tag.
    const u32 countAt = u32(sifdma - 2048 - 4);
    for (const bool registered : {true, false}) {
        SCOPED_TRACE(registered);
        if (!registered) UnregisterDoubles();
        for (const u32 count : {4097u, 0xFFFFFFFFu, 0x80000000u}) {
            std::memcpy(buffer.GetPtr(countAt), &count, 4);
            EXPECT_EQ(
                wxString::Format(L"Savestate block holds %u bytes where at most 4096 fit.", count),
                LoadErrorOf(buffer, ReadStructures));
        }
    }
}

// The scratchpad DMA unit's own block plugs into its place.
TEST_F(SaveStateTest, ScratchpadDmaBlockRoundTrips) {
    SaveStateRegisterSection(StateSection_SprDma, FreezeSprDma);
    sprDma.Spr0Finished = true;
    sprDma.Spr1Finished = false;
    sprDma.SprMfifoTransferred = 0x12345678;
    VmStateBuffer buffer;
    const s32 length = WriteStructures(buffer);
    sprDma.Spr0Finished = false;
    sprDma.Spr1Finished = true;
    sprDma.SprMfifoTransferred = 0;
    SaveStateReader reader(buffer);
    reader.BiosCheck().FreezeSections();
    EXPECT_EQ(length, reader.Position());
    EXPECT_TRUE(sprDma.Spr0Finished);
    EXPECT_FALSE(sprDma.Spr1Finished);
    EXPECT_EQ(0x12345678u, sprDma.SprMfifoTransferred);
}

TEST_F(SaveStateTest, BlocksOfTheUnitsOfThisBuildRoundTripOnceConnected) {
    SaveStateConnectUnits();
    ASSERT_NE(nullptr, GuestMemory.iopMem);
    u8* sif = GuestMemory.iopMem + IopMemOffset::Sif;
    sprDma.SprMfifoTransferred = 0x0BADF00D;
    iopNextEventCycle = 0x01020304;
    std::memset(sif, 0x5A, IopSifFreezeSize);
    VmStateBuffer buffer;
    const s32 length = WriteStructures(buffer);
    sprDma.SprMfifoTransferred = 0;
    iopNextEventCycle = 0;
    std::memset(sif, 0, IopSifFreezeSize);
    SaveStateReader reader(buffer);
    reader.BiosCheck().FreezeSections();
    EXPECT_EQ(length, reader.Position());
    EXPECT_EQ(0x0BADF00Du, sprDma.SprMfifoTransferred);
    EXPECT_EQ(0x01020304u, iopNextEventCycle);
    EXPECT_EQ(0x5A, sif[0]);
    EXPECT_EQ(0x5A, sif[IopSifFreezeSize - 1]);

    // Every connected block reads back what it wrote, to the byte. (The first read
    // rebuilds what the stream derives, such as the TLB's masks, so compare from there.)
    VmStateBuffer again;
    EXPECT_EQ(length, WriteStructures(again));
    SaveStateReader rereader(again);
    rereader.BiosCheck().FreezeSections();
    VmStateBuffer third;
    EXPECT_EQ(length, WriteStructures(third));
    EXPECT_EQ(0, std::memcmp(again.GetPtr(), third.GetPtr(), length));
}

// The SIF's two transfer records follow the stream's own "SIFdma" tag.
TEST_F(SaveStateTest, SifDmaBlockFollowsItsTagAndRoundTrips) {
    SaveStateRegisterSection(StateSection_SifDma, FreezeSifDma);
    sifResetAll();
    Sif0State.fifo.data[0] = 0xCAFE0001;
    Sif1State.iop.counter = 0x1234;
    const SifChannelState saved[2] = {Sif0State, Sif1State};
    VmStateBuffer buffer;
    TagRecordingWriter writer(buffer);
    writer.BiosCheck().FreezeSections();
    s32 sifdma = -1;
    for (const auto& place : writer.tags)
        if (place.tag == "SIFdma") sifdma = place.position;
    ASSERT_GE(sifdma, 0);
    EXPECT_EQ(0, std::memcmp(buffer.GetPtr(sifdma + 32), saved, sizeof(saved)));
    sifResetAll();
    SaveStateReader reader(buffer);
    reader.BiosCheck().FreezeSections();
    EXPECT_EQ(writer.Position(), reader.Position());
    EXPECT_EQ(0, std::memcmp(&Sif0State, &saved[0], sizeof(SifChannelState)));
    EXPECT_EQ(0, std::memcmp(&Sif1State, &saved[1], sizeof(SifChannelState)));
    sifResetAll();
}

// ---- tags and damaged input ----

TEST_F(SaveStateTest, TagsMustMatchInAllTheirBytes) {
    struct Case {
        const char* what;
        int offset; // into the stored 32 bytes
        u8 value;
    } const cases[] = {
        {"a changed letter", 0, 'b'},
        {"a letter one byte off", 1, 'c'},
        {"a byte after the zero", 20, 1},
        {"no zero at all", -1, 'x'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VmStateBuffer buffer;
        SaveStateWriter writer(buffer);
        SaveStateCheckTag(writer, "cpuRegs");
        if (c.offset >= 0)
            buffer[c.offset] = c.value;
        else
            std::memset(buffer.GetPtr(), c.value, SaveStateTagSize);
        EXPECT_EQ(L"Savestate data corruption detected while reading tag: cpuRegs",
                  LoadErrorOf(buffer, [](StateFreezeBase& s) { SaveStateCheckTag(s, "cpuRegs"); }));
    }
}

TEST_F(SaveStateTest, ShortBuffersAreLoadErrors) {
    for (const int size : {0, 1, 31, 32, 36, 291}) {
        SCOPED_TRACE(size);
        VmStateBuffer full;
        WriteStructures(full);
        VmStateBuffer buffer(size, L"short");
        if (size) std::memcpy(buffer.GetPtr(), full.GetPtr(), size_t(size));
        EXPECT_NE(wxString(), LoadErrorOf(buffer, ReadStructures));
    }
}

TEST_F(SaveStateTest, TruncatedOrFlippedAtEverySectionBoundaryIsALoadError) {
    Machine::Get().Scramble(3);
    VmStateBuffer buffer;
    TagRecordingWriter writer(buffer);
    writer.BiosCheck().FreezeSections();
    const s32 length = writer.Position();
    const std::vector<u8> good = Bytes(buffer, length);

    for (const auto& place : writer.tags) {
        SCOPED_TRACE(place.tag);
        for (const s32 cut : {place.position - 1, place.position, place.position + 31}) {
            if (cut <= 0) continue; // an empty buffer is among the short ones above
            VmStateBuffer truncated(cut, L"truncated");
            std::memcpy(truncated.GetPtr(), good.data(), size_t(cut));
            EXPECT_NE(wxString(), LoadErrorOf(truncated, ReadStructures)) << "cut at " << cut;
        }
        for (const int bit : {0, 7}) {
            VmStateBuffer flipped(length, L"flipped");
            std::memcpy(flipped.GetPtr(), good.data(), size_t(length));
            flipped[place.position] ^= u8(1 << bit);
            EXPECT_EQ(wxString(L"Savestate data corruption detected while reading tag: ") +
                          place.tag,
                      LoadErrorOf(flipped, ReadStructures));
        }
    }
    VmStateBuffer endless(length - 1, L"one short");
    std::memcpy(endless.GetPtr(), good.data(), size_t(length - 1));
    EXPECT_NE(wxString(), LoadErrorOf(endless, ReadStructures));
}

TEST_F(SaveStateTest, ZeroSizedFreezeChangesNothing) {
    VmStateBuffer buffer;
    SaveStateWriter writer(buffer);
    u32 word = 5;
    writer.Freeze(word);
    writer.FreezeBytes(&word, 0);
    EXPECT_EQ(4, writer.Position());
    EXPECT_EQ(4, buffer.GetSizeInBytes());
    SaveStateReader reader(buffer);
    reader.FreezeBytes(&word, 0);
    EXPECT_EQ(0, reader.Position());
}

// ---- BIOS check ----

TEST_F(SaveStateTest, BiosMismatchIsLoggedAndLoadingGoesOn) {
    // 300 two-byte characters: 600 UTF-8 bytes, stored as the first 256.
    BiosDescription = wxString(wxUniChar(0xE9), 300);
    VmStateBuffer buffer;
    SaveStateWriter writer(buffer);
    writer.BiosCheck();
    ASSERT_EQ(32 + 4 + 256, writer.Position());
    const wxScopedCharBuffer utf8 = BiosDescription.ToUTF8();
    EXPECT_EQ(0, std::memcmp(buffer.GetPtr(36), utf8.data(), 256));

    const u32 savedChecksum = BiosChecksum;
    BiosChecksum = 0x0BADF00D;
    BiosDescription = L"Other BIOS";
    CapturedConsole log;
    SaveStateReader reader(buffer);
    reader.BiosCheck();
    EXPECT_EQ(writer.Position(), reader.Position());
    const std::vector<wxString> expected = {
        L"",
        L"Warning: BIOS Version Mismatch, savestate may be unstable!",
        wxString::Format(
            L"Current BIOS:   Other BIOS (crc=0x0badf00d)\nSavestate BIOS: %s (crc=0x%08x)\n",
            wxString(wxUniChar(0xE9), 128), savedChecksum),
    };
    EXPECT_EQ(expected, log.Lines());
}

// ---- after a read ----

TEST_F(SaveStateTest, ReadMapsTheLoadedTlbOnlyAndRecomputesTheVsyncRate) {
    auto& machine = Machine::Get();
    machine.Scramble(11);
    // Saved: entry 0 maps the 4 KB page at 0x00400000 onto RAM page 0x00010000 (valid,
    // global). Current before the load: entry 1 maps 0x00800000, which the state lacks.
    eeTlb[0] = eeTlbMakeEntry(0, 0x00400000, (0x00010000 >> 6) | 0x3, 0x1);
    VmStateBuffer buffer;
    WriteStructures(buffer);

    eeTlbWriteEntry(0, 0, 0, 0, 0);
    eeTlbWriteEntry(1, 0, 0x00800000, (0x00020000 >> 6) | 0x3, 0x1);
    ASSERT_NE(nullptr, VtlbGetHostPtr(0x00800000));
    eeCounters.vsyncInfo = VSyncInfo{};

    SaveStateReader reader(buffer);
    reader.BiosCheck().FreezeSections();
    EXPECT_EQ(GuestMemory.eeMem + 0x00010000, VtlbGetHostPtr(0x00400000));
    EXPECT_EQ(nullptr, VtlbGetHostPtr(0x00800000));
    EXPECT_NE(0u, eeCounters.vsyncInfo.Render);
    eeTlbWriteEntry(0, 0, 0, 0, 0);
}

TEST_F(SaveStateTest, StoredDerivedTlbFieldsAreRebuilt) {
    Machine::Get().Scramble(12);
    VmStateBuffer buffer;
    TagRecordingWriter writer(buffer);
    writer.BiosCheck().FreezeSections();
    s32 cpuRegs = 0;
    for (const auto& place : writer.tags)
        if (place.tag == "cpuRegs") cpuRegs = place.position;
    // Entry 5's four words stay invalid; its stored mask claims the whole address space.
    const u32 entry5 = u32(cpuRegs + 32 + 984 + 792 + 264 + 5 * 48);
    const u32 hugeMask = 0xFFFFFFFF, pfn = 0x7FFFF000;
    std::memcpy(buffer.GetPtr(entry5 + offsetof(EeTlbEntry, Mask)), &hugeMask, 4);
    std::memcpy(buffer.GetPtr(entry5 + offsetof(EeTlbEntry, PFN0)), &pfn, 4);
    SaveStateReader reader(buffer);
    reader.BiosCheck().FreezeSections();
    EXPECT_EQ(0u, eeTlb[5].Mask);
    EXPECT_EQ(0u, eeTlb[5].PFN0);

    // A stream that ends right after the TLB fails, and still leaves no stored field
    // behind: the next load's unmap would walk a page count of 4G.
    eeTlb[5] = eeTlbMakeEntry(0, 0, 0, 0);
    VmStateBuffer cut(int(entry5 + 48 * (EeTlbEntries - 5)), L"cut");
    std::memcpy(cut.GetPtr(), buffer.GetPtr(), size_t(cut.GetSizeInBytes()));
    EXPECT_NE(wxString(), LoadErrorOf(cut, ReadStructures));
    EXPECT_EQ(0u, eeTlb[5].Mask);
    EXPECT_EQ(0u, eeTlb[5].PFN0);
}

// The running interpreter continues identically after a reload.
TEST_F(SaveStateTest, InterpreterContinuesIdenticallyAfterAReload) {
    auto& machine = Machine::Get();
    machine.Scramble(5);
    std::memset(&eeRegs, 0, sizeof(eeRegs));
    eeRegs.CP0.n.Status = 0x70400004; // as after reset: kernel mode, BEV set
    eeOpCycleAccum = 0;
    eeNextEventCycle = 0x7FFFFFFF;
    // loop: t0 += 1; t1 += t0; sw t1, 0x1000(t2); t2 += 4; j loop; nop
    const u32 code[] = {0x25080001, 0x01284821, 0xAD491000, 0x254A0004, 0x08040000, 0};
    std::memcpy(GuestMemory.eeMem + 0x00100000, code, sizeof(code));
    eeRegs.GPR.r[10]._u32[0] = 0x80100000;
    eeRegs.pc = 0x80100000;
    auto run = [](int n) {
        for (int i = 0; i < n; ++i)
            eeInterpExecOne();
    };
    run(5 * 50); // a jump runs its delay slot within its own step
    VmStateBuffer buffer;
    SaveStateWriter writer(buffer);
    writer.FreezeEverything();
    // Less than a cycle of instruction cost not yet folded into the counter lies outside
    // the format; it is carried over by hand.
    const u32 unfolded = eeOpCycleAccum;

    run(5 * 70 + 3);
    const EeCoreRegs after = eeRegs;
    const std::vector<u8> ramAfter(GuestMemory.eeMem + 0x00100000, GuestMemory.eeMem + 0x00102000);

    machine.Scramble(6);
    SaveStateReader reader(buffer);
    reader.FreezeEverything();
    eeOpCycleAccum = unfolded;
    run(5 * 70 + 3);
    EXPECT_EQ(0, std::memcmp(&after, &eeRegs, sizeof(eeRegs)));
    EXPECT_TRUE(ramAfter ==
                std::vector<u8>(GuestMemory.eeMem + 0x00100000, GuestMemory.eeMem + 0x00102000));
    EXPECT_EQ(50u + 70u + 1u, eeRegs.GPR.r[8]._u32[0]);
}

// Each section's fields that index, size or count something: a valid state with one of
// them out of range is refused, naming its section, and the refused value is not applied.
TEST_F(SaveStateTest, FieldsOutOfRangeAreRefusedNamingTheirSection) {
    SaveStateConnectUnits();
    sifResetAll();
    vif0ResetState();
    vif1ResetState();
    gifPathResetAll();
    gifPath1QueueReset();
    VmStateBuffer clean;
    TagRecordingWriter places(clean);
    places.BiosCheck().FreezeSections();
    auto at = [&](const char* tag) {
        for (const auto& place : places.tags)
            if (place.tag == tag) return u32(place.position);
        ADD_FAILURE() << "no tag " << tag;
        return 0u;
    };

    struct Case {
        const char* section; // named by the error
        void (*damage)();    // applied to the machine before it is saved, or
        const char* tag;     // the stored bytes patched this far after the tag
        u32 offset, value, size;
    } const cases[] = {
        {"GIFpath", [] { gifPaths[GifPath3].curreg = 0x1000000; }},
        {"GIFpath", [] { gifPaths[GifPath1].numregs = 17; }},
        {"VIFdma",
         [] {
             vif0.cmd = VifCmd::Mpg;
             vif0.tagSize = 0x10000;
         }},
        {"VIF1",
         [] {
             vif1.cmd = VifCmd::Mpg;
             vif1.tagSize = 0x10000;
         }},
        {"VIF1", [] { vif1.wordOffset = 7; }},
        {"SIFdma", [] { Sif1State.fifo.readPos = 999; }},
        {"IPU", [] { ipu.in.readPos = 64; }},
        {"IPU", [] { ipu.dec.OutIndex = 0x10000; }},
        {"iopCounters", [] { iopCounters[3].rate = 0; }},
        {"cdrom", [] { cdromState.sectorReadPos = CdromSectorBufferSize + 1; }},
        {"cdrom", nullptr, "cdrom", 32 + 2387, 9, 1}, // resultPos
        {"IPUdma", [] { ipu1Dma.TransferMode = 3; }},
        {"IPUdma", [] { IpuDmaFlags = 0x80000000; }},
        {"GIFdma", nullptr, "GIFdma", 32 + 4 + 4 + 1 + 4, 0x100010, 4},
        // The scratchpad DMA block follows an empty PATH1 queue; its tag is its own.
        {"SPRdma", nullptr, "GIFdma", 32 + 4 + 4 + 1 + 4 + 4 + 32, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        VmStateBuffer bad;
        if (c.damage) {
            c.damage();
            WriteStructures(bad);
        } else {
            bad.MakeRoomFor(clean.GetSizeInBytes());
            std::memcpy(bad.GetPtr(), clean.GetPtr(), size_t(clean.GetSizeInBytes()));
            std::memcpy(bad.GetPtr(at(c.tag) + c.offset), &c.value, c.size);
        }
        ASSERT_EQ(wxString(), LoadErrorOf(clean, ReadStructures));
        const wxString error = LoadErrorOf(bad, ReadStructures);
        EXPECT_TRUE(error.Contains(wxString::FromUTF8(c.section))) << error;
        // What was refused was not applied: the machine saves and loads as it stands.
        VmStateBuffer after;
        WriteStructures(after);
        EXPECT_EQ(wxString(), LoadErrorOf(after, ReadStructures));
    }
    ASSERT_EQ(wxString(), LoadErrorOf(clean, ReadStructures));
}

// A plugin block longer than the bytes left names its plugin.
TEST_F(SaveStateTest, PluginBlockPastTheEndNamesItsPlugin) {
    VmStateBuffer buffer;
    SaveStateWriter writer(buffer);
    SaveStateCheckTag(writer, "Plugin:GS");
    s32 size = 0x7FFFFFF0;
    writer.Freeze(size);
    EXPECT_TRUE(LoadErrorOf(buffer, [](StateFreezeBase& s) {
                    s.FreezePluginBlocks();
                }).Contains(L"Plugin:GS"));
}

} // namespace
