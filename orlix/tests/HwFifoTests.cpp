// The FIFO windows at every width, with recording doubles of the FIFOs behind them.

#include "HwRegsTestSupport.h"

#include "ConsoleCapture.h"

#include "Utilities/HostMemory.h"

namespace {

const u32 Kseg1 = 0xA0000000;

std::string Quad(const u128& q) {
    char text[64];
    u32 w[4];
    std::memcpy(w, &q, 16);
    std::snprintf(text, sizeof(text), "%x %x %x %x", w[0], w[1], w[2], w[3]);
    return text;
}

u128 Words(u32 a, u32 b, u32 c, u32 d) {
    const u32 w[4] = {a, b, c, d};
    u128 q;
    std::memcpy(&q, w, 16);
    return q;
}

// FIFOs that record what is pushed and hand out numbered quadwords.
struct FifoDouble {
    static inline u32 popped;
    static inline int inputRoom;
    static void Pop(const char* name, u128* dest) {
        ++popped;
        UnitCalls::Add(std::string(name) + "-pop");
        *dest = Words(popped * 0x10 + 0, popped * 0x10 + 1, popped * 0x10 + 2, popped * 0x10 + 3);
    }
    static void Install() {
        popped = 0;
        inputRoom = 8;
        eeHwServices.VifFifoPush[0] = [](const u128* q) { UnitCalls::Add("vif0 " + Quad(*q)); };
        eeHwServices.VifFifoPush[1] = [](const u128* q) { UnitCalls::Add("vif1 " + Quad(*q)); };
        eeHwServices.GifFifoPush = [](const u128* q) { UnitCalls::Add("gif " + Quad(*q)); };
        eeHwServices.Vif1FifoRead = [](u128* q) { Pop("vif1", q); };
        eeHwServices.IpuOutFifoPop = [](u128* q) { Pop("ipu-out", q); };
        eeHwServices.IpuInFifoPush = [](int count, const u128* q) {
            if (inputRoom == 0) return 0;
            --inputRoom;
            UnitCalls::Add("ipu-in " + std::to_string(count) + " " + Quad(*q));
            return 1;
        };
        eeHwServices.IpuResumeCommand = [] { UnitCalls::Add("ipu-resume"); };
    }
};

class FifoTest : public HwPagesTest {
protected:
    void SetUp() override {
        HwPagesTest::SetUp();
        FifoDouble::Install();
    }
    static const std::vector<std::string>& Calls() { return UnitCalls::calls; }
};

struct FifoWriteCase {
    const char* name;
    u32 addr;
    int size;
    u64 value;
    std::vector<std::string> calls;
};

TEST_F(FifoTest, WritesBecomeWholeQuadwords) {
    const FifoWriteCase cases[] = {
        {"32-bit GIF, word 2", 0x10006008, 32, 0x12345678, {"gif 0 0 12345678 0"}},
        {"64-bit VIF0, upper half",
         0x10004008,
         64,
         0x1111222233334444ull,
         {"vif0 0 0 33334444 11112222"}},
        {"64-bit VIF1, lower half", 0x10005000, 64, 0xAB, {"vif1 ab 0 0 0"}},
        {"16-bit VIF1 merges into a download word",
         0x10005002,
         16,
         0xBEEF,
         {"vif1-pop", "vif1 beef0010 0 0 0"}},
        {"8-bit VIF0 into zeros", 0x10004007, 8, 0x7F, {"vif0 0 7f000000 0 0"}},
        {"16-bit GIF into zeros", 0x1000600E, 16, 0x4242, {"gif 0 0 0 42420000"}},
        {"32-bit IPU input", 0x10007010, 32, 5, {"ipu-in 1 5 0 0 0"}},
        {"32-bit IPU output side: nothing", 0x10007000, 32, 5, {}},
        {"8-bit IPU output side pops and drops", 0x10007000, 8, 1, {"ipu-out-pop"}},
        {"every address of a page reaches its FIFO", 0x10006FF4, 32, 9, {"gif 0 9 0 0"}},
    };
    for (const FifoWriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        UnitCalls::calls.clear();
        FifoDouble::popped = 0;
        const u32 a = Kseg1 | c.addr;
        switch (c.size) {
        case 8:
            VtlbWrite8(a, static_cast<u8>(c.value));
            break;
        case 16:
            VtlbWrite16(a, static_cast<u16>(c.value));
            break;
        case 32:
            VtlbWrite32(a, static_cast<u32>(c.value));
            break;
        default:
            VtlbWrite64(a, &c.value);
            break;
        }
        EXPECT_EQ(c.calls, Calls());
    }
    UnitCalls::calls.clear();
    const u128 q = Words(1, 2, 3, 4);
    VtlbWrite128(Kseg1 | 0x10005000, &q);
    EXPECT_EQ(std::vector<std::string>{"vif1 1 2 3 4"}, Calls());
}

TEST_F(FifoTest, FullIpuInputLetsTheCommandRunAndLosesTheQuadword) {
    FifoDouble::inputRoom = 0;
    const u128 q = Words(1, 2, 3, 4);
    VtlbWrite128(Kseg1 | 0x10007010, &q);
    EXPECT_TRUE(Calls().empty()); // not busy: nothing to run
    Reg(0x10002010) = 0x80000000;
    VtlbWrite128(Kseg1 | 0x10007010, &q);
    EXPECT_EQ(std::vector<std::string>{"ipu-resume"}, Calls());
}

TEST_F(FifoTest, ReadsPopAWholeQuadwordForEveryWidth) {
    std::vector<u32> words;
    for (u32 offset : {0x0u, 0x4u, 0x8u, 0xCu})
        words.push_back(VtlbRead32(Kseg1 | 0x10007000 | offset));
    EXPECT_EQ((std::vector<u32>{0x10, 0x21, 0x32, 0x43}), words); // four quadwords
    EXPECT_EQ(0x0052u, VtlbRead16(Kseg1 | 0x10007008));
    EXPECT_EQ(0x0000u, VtlbRead16(Kseg1 | 0x1000700A) & 0xFF00);
    u64 wide = 0;
    VtlbRead64(Kseg1 | 0x10005008, &wide);
    EXPECT_EQ(0x0000007300000072ull, wide);
    u128 q = {};
    VtlbRead128(Kseg1 | 0x10005000, &q);
    EXPECT_EQ(Words(0x80, 0x81, 0x82, 0x83), q);
    EXPECT_EQ(8u, FifoDouble::popped);
}

TEST_F(FifoTest, WriteOnlyWindowsReadZeroAndBytesComeFromTheBlock) {
    Reg(0x10004000) = 0x44332211;
    u128 q = Words(1, 1, 1, 1);
    VtlbRead128(Kseg1 | 0x10004000, &q);
    EXPECT_EQ(u128::From64(0), q);
    EXPECT_EQ(0u, VtlbRead32(Kseg1 | 0x10006000));
    EXPECT_EQ(0u, VtlbRead32(Kseg1 | 0x10007010)); // the IPU input side
    EXPECT_EQ(0x22u, VtlbRead8(Kseg1 | 0x10004001));
    EXPECT_EQ(0u, VtlbRead8(Kseg1 | 0x10007000));
    EXPECT_TRUE(Calls().empty());
}

TEST_F(FifoTest, NarrowAccessesAreNotedWithDevelopmentLogs) {
    SetDevelLogEnabled(true);
    CapturedConsole log;
    u64 wide;
    VtlbRead64(Kseg1 | 0x10005000, &wide);
    VtlbRead64(Kseg1 | 0x10005008, &wide);
    VtlbWrite16(Kseg1 | 0x10006000, 1);
    VtlbWrite64(Kseg1 | 0x10006000, &wide);
    const u128 q = {};
    VtlbWrite128(Kseg1 | 0x10006000, &q);
    SetDevelLogEnabled(false);
    const std::vector<wxString> expected = {
        L"Reading 64-bit FIFO data (upper 64 bits discarded)",
        L"Reading 64-bit FIFO data (lower 64 bits discarded)",
        L"Reading 32-bit FIFO data",
        L"Writing 32-bit FIFO data (zero-extended to 128 bits)",
        L"Writing 64-bit FIFO data (zero-extended to 128 bits)",
    };
    EXPECT_EQ(expected, log.Lines());
    for (const auto& line : log.Entries())
        EXPECT_EQ(Color_Cyan, line.color);
}

} // namespace
