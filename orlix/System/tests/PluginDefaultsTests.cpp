// The defaults that stand in for exports a plugin leaves out, bound into real recording
// plugins that lack those exports.

#include "Mtgs.h"

#include "PluginSupport.h"
#include "tests/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using Calls = std::vector<std::string>;
using Bytes = std::vector<u8>;

namespace {

// ---- GSgifTransfer: joining a packet that wraps the ring ----

class GifTransferDefaultTest : public ::testing::Test {
protected:
    SysCorePlugins plugins;
    // The packets are written into the GS ring itself, whose thread is not started here.
    void SetUp() override {
        plugins.LoadPlugin(PluginId_GS, RecordingPlugin("rec_GS_path1"));
        TakeCalls();
        Path1Blocks().clear();
    }

    u8* Unit(u32 index) { return reinterpret_cast<u8*>(&GsRingBuffer[index]); }
    const u32* Mem(u32 index) { return reinterpret_cast<const u32*>(Unit(index)); }

    // Writes a PACKED GIF tag with one register, `loops` data units after it (each unit
    // filled with `fill` + its number), at ring unit `at`; returns the packet's bytes.
    Bytes WritePacket(u32 at, u32 loops, u8 fill) {
        u64 tag = loops | (u64(1) << 15) | (u64(1) << 60);
        std::memcpy(Unit(at), &tag, 8);
        std::memset(Unit(at) + 8, 0, 8);
        for (u32 i = 0; i < loops; ++i)
            std::memset(Unit((at + 1 + i) % GsRingUnits), fill + i, 16);
        Bytes packet;
        for (u32 i = 0; i <= loops; ++i)
            packet.insert(packet.end(), Unit((at + i) % GsRingUnits),
                          Unit((at + i) % GsRingUnits) + 16);
        return packet;
    }
};

TEST_F(GifTransferDefaultTest, PluginWithoutTheEntryGetsTheDefault) {
    EXPECT_EQ(&PluginDefaults::GSgifTransfer, GSgifTransfer);
    ASSERT_NE(nullptr, GSgifTransfer1);
}

TEST_F(GifTransferDefaultTest, PacketInsideTheRingGoesStraightThrough) {
    const Bytes packet = WritePacket(100, 3, 0x10);
    GSgifTransfer(Mem(100), 4);
    EXPECT_EQ(Calls{"GS GSgifTransfer1(ptr, 0)"}, TakeCalls());
    ASSERT_EQ(1u, Path1Blocks().size());
    EXPECT_EQ(packet, Path1Blocks()[0]);
}

TEST_F(GifTransferDefaultTest, PacketWrappingTheRingEndArrivesAsOneBlock) {
    // Tag and one data unit in the ring's last two units, three more at its start.
    const u32 tailAt = GsRingUnits - 2;
    const Bytes packet = WritePacket(tailAt, 4, 0x20);
    GSgifTransfer(Mem(tailAt), 2);
    EXPECT_EQ(Calls{}, TakeCalls()); // staged, waiting for its continuation
    GSgifTransfer(Mem(0), 3);
    EXPECT_EQ(Calls{"GS GSgifTransfer1(ptr, 0)"}, TakeCalls());
    ASSERT_EQ(1u, Path1Blocks().size());
    EXPECT_EQ(packet, Path1Blocks()[0]);
}

TEST_F(GifTransferDefaultTest, StagedUnitsWithoutContinuationAreFlushedFirstNotDropped) {
    const u32 tailAt = GsRingUnits - 3;
    const Bytes tail = WritePacket(tailAt, 2, 0x30);
    GSgifTransfer(Mem(tailAt), 3);
    const Bytes next = WritePacket(500, 1, 0x40);
    GSgifTransfer(Mem(500), 2);
    EXPECT_EQ((Calls{"GS GSgifTransfer1(ptr, 0)", "GS GSgifTransfer1(ptr, 0)"}), TakeCalls());
    ASSERT_EQ(2u, Path1Blocks().size());
    EXPECT_EQ(tail, Path1Blocks()[0]);
    EXPECT_EQ(next, Path1Blocks()[1]);
}

TEST_F(GifTransferDefaultTest, AnotherTailFlushesTheFirst) {
    const Bytes first = WritePacket(GsRingUnits - 2, 1, 0x50);
    GSgifTransfer(Mem(GsRingUnits - 2), 2);
    GSgifTransfer(Mem(GsRingUnits - 2), 2);
    EXPECT_EQ(Calls{"GS GSgifTransfer1(ptr, 0)"}, TakeCalls());
    ASSERT_EQ(1u, Path1Blocks().size());
    EXPECT_EQ(first, Path1Blocks()[0]);
}

// ---- CDVD: sector reads through the raw-read entries ----

class CdvdDefaultTest : public ::testing::Test {
protected:
    SysCorePlugins plugins;

    void SetUp() override {
        plugins.LoadPlugin(PluginId_CDVD, RecordingPlugin("rec_CDVD_nosector"));
        CdvdActiveSource = &CdvdPluginApi;
        TakeCalls();
    }
    void TearDown() override { CdvdActiveSource = nullptr; }
};

// How many bytes a read in the mode delivers (the recording plugin's sector counts up from
// 0; the rest of the buffer keeps its 0xEE fill).
size_t BytesDelivered(const u8* buffer, size_t room) {
    size_t n = 0;
    while (n < room && buffer[n] == u8(n))
        ++n;
    return n;
}

TEST_F(CdvdDefaultTest, ReadSectorServesTheModesSectorSizeFromTheRawRead) {
    const struct {
        s32 mode;
        size_t bytes;
    } cases[] = {{3, 2048}, {0, 2352}, {1, 2340}, {2, 2328}, {7, 2328} /* keeps the last */};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        u8 buffer[2400];
        std::memset(buffer, 0xEE, sizeof(buffer));
        EXPECT_EQ(0, CDVDreadSector(buffer, 16, c.mode));
        EXPECT_EQ((Calls{"CDVD CDVDreadTrack(16, " + std::to_string(c.mode) + ")",
                         "CDVD CDVDgetBuffer()"}),
                  TakeCalls());
        EXPECT_EQ(c.bytes, BytesDelivered(buffer, sizeof(buffer)));
    }
}

TEST_F(CdvdDefaultTest, ReadSectorWithoutADiscSourceFails) {
    CdvdActiveSource = nullptr;
    u8 buffer[2352];
    EXPECT_EQ(-1, CDVDreadSector(buffer, 16, 3));
    EXPECT_EQ(-2, CDVDgetBuffer2(buffer));
    s32 type = -1;
    u32 start = 0;
    EXPECT_EQ(0, CDVDgetDualInfo(&type, &start));
}

// A disc source whose TOC the test writes.
u8 tocBytes[2064];
s32 tocResult = 0;
s32 VOXA_CALLBACK FakeGetToc(void* toc) {
    std::memcpy(toc, tocBytes, sizeof(tocBytes));
    return tocResult;
}

TEST(CdvdDualInfoDefault, LayerTypeAndStartComeFromTheToc) {
    CdvdSourceApi source = {};
    source.getTOC = FakeGetToc;
    CdvdActiveSource = &source;
    const struct {
        u8 layers;
        s32 type;
        u32 start;
    } cases[] = {
        {0x70, 2, 0x234567 - 0x2FFFF}, // two layers, opposite track path: bytes 25-27
        {0x20, 1, 0x123456 - 0x2FFFF}, // two layers, parallel: bytes 21-23
        {0x00, 0, 0x123456 - 0x2FFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.layers));
        std::memset(tocBytes, 0, sizeof(tocBytes));
        tocBytes[14] = c.layers;
        tocBytes[21] = 0x12, tocBytes[22] = 0x34, tocBytes[23] = 0x56;
        tocBytes[25] = 0x23, tocBytes[26] = 0x45, tocBytes[27] = 0x67;
        s32 type = -1;
        u32 start = 0;
        EXPECT_EQ(1, PluginDefaults::CDVDgetDualInfo(&type, &start));
        EXPECT_EQ(c.type, type);
        EXPECT_EQ(c.start, start);
    }
    tocResult = -1;
    s32 type = -1;
    u32 start = 0;
    EXPECT_EQ(0, PluginDefaults::CDVDgetDualInfo(&type, &start));
    tocResult = 0;
    CdvdActiveSource = nullptr;
}

// ---- smaller defaults ----

TEST(SmallDefaults, Spu2ResetWritesBothCoresControlRegisters) {
    SysCorePlugins plugins;
    plugins.LoadPlugin(PluginId_SPU2, RecordingPlugin("rec_SPU2_noreset"));
    TakeCalls();
    SPU2reset();
    EXPECT_EQ((Calls{"SPU2 SPU2write(529531290, 32768)", "SPU2 SPU2write(529532314, 32768)"}),
              TakeCalls());
}

TEST(SmallDefaults, TitleInfoFitsTheCallersBuffer) {
    char title[8];
    std::memset(title, 'x', sizeof(title));
    PluginDefaults::GSgetTitleInfo2(title, sizeof(title));
    EXPECT_STREQ("GS", title);
    std::memset(title, 'x', sizeof(title));
    PluginDefaults::GSgetTitleInfo2(title, 2);
    EXPECT_STREQ("G", title);
    EXPECT_EQ('x', title[2]);
}

TEST(SmallDefaults, PrintfWritesOneLineToTheProgramLog) {
    CapturedConsole console;
    PluginDefaults::GSprintf(0, "frame %d of %s", 12, "test");
    EXPECT_EQ(std::vector<wxString>{L"frame 12 of test"}, console.Lines());
}

TEST(SmallDefaults, PluginWithoutFreezeReportsSizeZero) {
    SysCorePlugins plugins;
    plugins.LoadPlugin(PluginId_FW, RecordingPlugin("rec_FW_nofreeze"));
    EXPECT_EQ(0, plugins.GetFreezeSize(PluginId_FW));
    PluginFreezeData query = {-5, nullptr};
    EXPECT_TRUE(plugins.CallFreeze(PluginId_FW, FreezeMode_QuerySize, &query));
    EXPECT_EQ(0, query.size);
}

} // namespace
