// The IOP memory map on the real reserve: the tables after reset, mirrors and segments,
// the hardware page by width, the SIF window and its control rule, the pages routed to
// CDVD, DEV9 and SPU2, cache isolation, the Clear of every RAM store, and accesses that
// run past the end of their memory.

#include "IopMem.h"

#include "HwRegs.h"
#include "Cdvd.h"
#include "IopCore.h"
#include "MemoryTypes.h"

#include "ConsoleCapture.h"
#include "IopTestMachine.h"

#include "PluginApi.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

// The plugin entries the map calls (bound by the plugin manager; null when unbound).
extern SPU2readFn SPU2read;
extern SPU2writeFn SPU2write;
extern DEV9read8Fn DEV9read8;
extern DEV9read16Fn DEV9read16;
extern DEV9read32Fn DEV9read32;
extern DEV9write8Fn DEV9write8;
extern DEV9write16Fn DEV9write16;
extern DEV9write32Fn DEV9write32;
extern USBread8Fn USBread8;
extern USBread16Fn USBread16;
extern USBread32Fn USBread32;
extern USBwrite8Fn USBwrite8;
extern USBwrite16Fn USBwrite16;
extern USBwrite32Fn USBwrite32;
extern FWread32Fn FWread32;
extern FWwrite32Fn FWwrite32;

namespace {

std::vector<std::string> calls;
std::vector<std::pair<u32, u32>> clears;

std::string Call(const char* what, u32 addr, u32 value = 0) {
    char text[64];
    std::snprintf(text, sizeof(text), "%s %08x %x", what, addr, value);
    return text;
}

void RecordClear(u32 addr, u32 words) {
    clears.emplace_back(addr, words);
}

IopCpuInterface RecordingCpu() {
    IopCpuInterface cpu = iopInterpreterCpu;
    cpu.Clear = RecordClear;
    return cpu;
}
const IopCpuInterface recordingCpu = RecordingCpu();

uint16_t VOXA_CALLBACK Spu2Read(uint32_t a) {
    calls.push_back(Call("spu2 r", a));
    return 0x5A5A;
}
void VOXA_CALLBACK Spu2Write(uint32_t a, uint16_t v) {
    calls.push_back(Call("spu2 w", a, v));
}
uint8_t VOXA_CALLBACK Dev9R8(uint32_t a) {
    calls.push_back(Call("dev9 r8", a));
    return 0x81;
}
uint16_t VOXA_CALLBACK Dev9R16(uint32_t a) {
    calls.push_back(Call("dev9 r16", a));
    return 0x8216;
}
uint32_t VOXA_CALLBACK Dev9R32(uint32_t a) {
    calls.push_back(Call("dev9 r32", a));
    return 0x83333332;
}
void VOXA_CALLBACK Dev9W8(uint32_t a, uint8_t v) {
    calls.push_back(Call("dev9 w8", a, v));
}
void VOXA_CALLBACK Dev9W16(uint32_t a, uint16_t v) {
    calls.push_back(Call("dev9 w16", a, v));
}
void VOXA_CALLBACK Dev9W32(uint32_t a, uint32_t v) {
    calls.push_back(Call("dev9 w32", a, v));
}

class IopMemTest : public ::testing::Test {
protected:
    IopMemTest() : m_ee(EeMemOffset::Rom1 + EeMemSize::Rom1), m_savedMem(GuestMemory.eeMem) {
        // ROM images live in the EE block; the IOP tables map them at reset.
        GuestMemory.eeMem = m_ee.data();
        for (u32 i = 0; i < EeMemSize::Rom; i += 4)
            Put(EeMemOffset::Rom + i, 0xB0000000 | i);
        for (u32 i = 0; i < EeMemSize::Rom1; i += 4)
            Put(EeMemOffset::Rom1 + i, 0xA1000000 | i);
        machine.Reset();
        iopCpu = &recordingCpu;
        calls.clear();
        clears.clear();
        std::memset(&eeHwRegs, 0, sizeof(eeHwRegs));
    }
    ~IopMemTest() override {
        GuestMemory.eeMem = m_savedMem;
        SPU2read = nullptr;
        SPU2write = nullptr;
        DEV9read8 = nullptr;
        DEV9read16 = nullptr;
        DEV9read32 = nullptr;
        DEV9write8 = nullptr;
        DEV9write16 = nullptr;
        DEV9write32 = nullptr;
        USBread8 = nullptr;
        USBread16 = nullptr;
        USBread32 = nullptr;
        USBwrite8 = nullptr;
        USBwrite16 = nullptr;
        USBwrite32 = nullptr;
        FWread32 = nullptr;
        FWwrite32 = nullptr;
    }

    void Put(u32 offset, u32 v) { std::memcpy(&m_ee[offset], &v, 4); }
    u8* Sif() const { return machine.Ram() + IopMemOffset::Sif; }

    IopTestMachine machine;

private:
    std::vector<u8> m_ee;
    u8* m_savedMem;
};

TEST_F(IopMemTest, ResetFillsTheTablesAndZeroesTheWholeBlock) {
    ASSERT_TRUE(machine.ok());
    u8* const base = machine.Ram();
    const struct {
        u32 page;
        u8* read;
        u8* write;
    } rows[] = {
        {0x0000, base, base},
        {0x001F, base + 0x1F0000, base + 0x1F0000},
        {0x0020, base, base},
        {0x007F, base + 0x1F0000, base + 0x1F0000},
        {0x0080, nullptr, nullptr},
        {0x1000, nullptr, nullptr}, // DEV9, by page number
        {0x1D00, base + 0x210000, nullptr},
        {0x1E00, GuestMemory.eeMem + EeMemOffset::Rom1, nullptr},
        {0x1E03, GuestMemory.eeMem + EeMemOffset::Rom1 + 0x30000, nullptr},
        {0x1E04, nullptr, nullptr},
        {0x1F00, base + 0x200000, base + 0x200000},
        {0x1F40, nullptr, nullptr}, // CDVD, by page number
        {0x1F80, IopHwRegBlock, IopHwRegBlock},
        {0x1F90, nullptr, nullptr}, // SPU2, by page number
        {0x1FC0, GuestMemory.eeMem + EeMemOffset::Rom, nullptr},
        {0x1FFF, GuestMemory.eeMem + EeMemOffset::Rom + 0x3F0000, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << "page " << r.page);
        EXPECT_EQ(iopPageTables->read[r.page], r.read);
        EXPECT_EQ(iopPageTables->write[r.page], r.write);
    }
    // Every byte of the block, the SIF area's last ones included, is zero after a reset.
    std::memset(base, 0xEE, IopMemOffset::Total);
    IopHwRegBlock[0x1078] = 1; // I_CTRL of the last run
    machine.Reserve().Reset();
    EXPECT_EQ(IopHwRegBlock[0x1078], 0u);
    for (u32 i = 0; i < IopMemOffset::Total; i += 0x80)
        ASSERT_EQ(base[i], 0) << i;
    EXPECT_EQ(base[IopMemOffset::Total - 1], 0);
    EXPECT_EQ(GuestMemory.iopMem, base);
}

TEST_F(IopMemTest, RamIsMirroredAndEverySegmentReachesIt) {
    iopMemStore32(0x00000100, 0xCAFEF00D);
    for (u32 addr : {0x00200100u, 0x00600100u, 0x80000100u, 0xA0000100u, 0x80600100u})
        EXPECT_EQ(iopMemLoad32(addr), 0xCAFEF00Du) << std::hex << addr;
    EXPECT_EQ(iopMemLoad16(0xA0000102), 0xCAFEu);
    EXPECT_EQ(iopMemLoad8(0x80400101), 0xF0u);
    EXPECT_EQ(iopMemLoad32(0x00800100), 0u) << "beyond the 8 MB window nothing is mapped";
    EXPECT_EQ(iopRamPointer(0x80600100), machine.Ram() + 0x100);
    EXPECT_EQ(iopMemReadPointer(0xBFC00010), GuestMemory.eeMem + EeMemOffset::Rom + 0x10);
    EXPECT_EQ(iopMemWritePointer(0xBFC00010), nullptr);
}

TEST_F(IopMemTest, RomIsReadOnly) {
    iopMemStore32(0x1FC00000, 0x12345678);
    iopMemStore8(0xBFC00004, 0x12);
    EXPECT_EQ(iopMemLoad32(0xBFC00000), 0xB0000000u);
    EXPECT_EQ(iopMemLoad32(0x1FC00004), 0xB0000004u);
    EXPECT_EQ(iopMemLoad32(0x1E000008), 0xA1000008u);
    EXPECT_TRUE(clears.empty());
}

TEST_F(IopMemTest, EveryRamStoreClearsItsWordOnce) {
    iopMemStore8(0x80001003, 1);
    iopMemStore16(0x00201006, 2);
    iopMemStore32(0xA0001008, 3);
    iopMemStore32(0x1F000010, 4); // the expansion area is not code memory but is written
    EXPECT_EQ(clears, (std::vector<std::pair<u32, u32>>{
                          {0x1000, 1}, {0x201004, 1}, {0x1008, 1}, {0x1F000010, 1}}));
}

TEST_F(IopMemTest, CacheIsolationDropsRamWritesButNotHardwareOnes) {
    iopRegs.cp0[IopCop0::Sr] |= IopSr::IsC;
    iopMemStore32(0x1000, 0xFFFFFFFF);
    iopMemStore8(0x1004, 0xFF);
    iopMemStore32(0x1F801074, 0x55);
    EXPECT_EQ(iopMemLoad32(0x1000), 0u);
    EXPECT_EQ(iopMemLoad8(0x1004), 0u);
    EXPECT_TRUE(clears.empty());
    EXPECT_EQ(iopHwReg32(IopHwAddr::IMask), 0x55u);
}

// Where no device claims a register the page is plain storage by width, with its two
// fixed rules: the 0x3000 sub-page keeps only 16 bits of a word, and 0x1F803100 reads 0x10.
TEST_F(IopMemTest, UnclaimedHardwareRegistersArePlainStorage) {
    iopMemStore32(0x1F801450, 0x11223344);
    EXPECT_EQ(iopMemLoad32(0xBF801450), 0x11223344u);
    iopMemStore32(0x1F803000, 0xAABBCCDD);
    EXPECT_EQ(iopMemLoad32(0x1F803000), 0x0000CCDDu);
    IopHwRegBlock[0x3100] = 0x77;
    EXPECT_EQ(iopMemLoad8(0x1F803100), 0x10u);
    EXPECT_EQ(IopHwRegBlock[0x3100], 0x77u);
    iopMemStore16(0x1F808002, 0xBEEF);
    EXPECT_EQ(iopMemLoad16(0x1F808002), 0xBEEFu);
    EXPECT_TRUE(clears.empty()) << "hardware stores are not code";
}

// Each width of each sub-page reaches the IOP hardware unit's handler, seen here where it
// hands the access on: page 1's USB window and page 8's FireWire window to their plugins,
// page 8's RECV2 (always 0xF), and the rest of page 3 and 8 as storage.
TEST_F(IopMemTest, HardwarePageReachesItsHandlersByWidthAndSubPage) {
    USBread8 = [](uint32_t a) -> uint8_t {
        calls.push_back(Call("usb r8", a));
        return 1;
    };
    USBread16 = [](uint32_t a) -> uint16_t {
        calls.push_back(Call("usb r16", a));
        return 2;
    };
    USBread32 = [](uint32_t a) -> uint32_t {
        calls.push_back(Call("usb r32", a));
        return 3;
    };
    USBwrite8 = [](uint32_t a, uint8_t v) { calls.push_back(Call("usb w8", a, v)); };
    USBwrite16 = [](uint32_t a, uint16_t v) { calls.push_back(Call("usb w16", a, v)); };
    USBwrite32 = [](uint32_t a, uint32_t v) { calls.push_back(Call("usb w32", a, v)); };
    FWread32 = [](uint32_t a) -> uint32_t {
        calls.push_back(Call("fw r32", a));
        return 5;
    };
    FWwrite32 = [](uint32_t a, uint32_t v) { calls.push_back(Call("fw w32", a, v)); };
    IopHwRegBlock[0x8010] = 0x66;

    EXPECT_EQ(iopMemLoad8(0x1F801600), 1u);
    EXPECT_EQ(iopMemLoad16(0x1F801602), 2u);
    EXPECT_EQ(iopMemLoad32(0x1F801604), 3u);
    EXPECT_EQ(iopMemLoad16(0x1F808010), 0x66u) << "page 8's 16-bit accesses are storage";
    EXPECT_EQ(iopMemLoad32(0x1F808400), 5u);
    EXPECT_EQ(iopMemLoad32(0x1F808270), 0xFu);
    iopMemStore8(0x1F801611, 0x11);
    iopMemStore16(0x1F801612, 0x2222);
    iopMemStore32(0x1F801614, 0x33333333);
    iopMemStore8(0x1F803204, 0x44);
    iopMemStore16(0x1F803206, 0x5555); // stored in the block
    iopMemStore8(0x1F808005, 0x66);
    iopMemStore32(0x1F808408, 0x77777777);
    iopMemStore32(0x1F802000, 0x88888888); // stored in the block
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "usb r8 1f801600 0", "usb r16 1f801602 0", "usb r32 1f801604 0",
                         "fw r32 1f808400 0", "usb w8 1f801611 11", "usb w16 1f801612 2222",
                         "usb w32 1f801614 33333333", "fw w32 1f808408 77777777"}));
    EXPECT_EQ(IopHwRegBlock[0x3204], 0x44u);
    EXPECT_EQ(IopHwRegBlock[0x8005], 0x66u);
    EXPECT_EQ(iopMemLoad16(0x1F803206), 0x5555u);
    EXPECT_EQ(iopHwReg32(0x1F802000), 0x88888888u);
    EXPECT_EQ(iopHwReg32(0x1F801614), 0u) << "the USB window is the plugin's, not storage";
}

TEST_F(IopMemTest, SifWindowReadsTheEeRegisters) {
    eeHwReg32(0x1000F200) = 0x11112200;
    eeHwReg32(0x1000F210) = 0x33334410;
    eeHwReg32(EeHwAddr::SbusF220) = 0x55556620;
    eeHwReg32(EeHwAddr::SbusF230) = 0x77778830;
    eeHwReg32(EeHwAddr::SbusF240) = 0x00002100;
    eeHwReg32(EeHwAddr::SbusF260) = 0x12345678;
    iopHwReg32(0x1F800080) = 0xA5A5A5A5;
    const struct {
        u32 addr;
        u32 width;
        u32 value;
    } rows[] = {
        {0x1D000000, 32, 0x11112200}, {0x1D000010, 32, 0x33334410}, {0x1D000020, 32, 0x55556620},
        {0x1D000030, 32, 0x77778830}, {0x1D000040, 32, 0xF0002102}, {0x1D000060, 32, 0},
        {0x1D000080, 32, 0xA5A5A5A5}, // other selectors: the hardware block's word
        {0x1D000800, 32, 0},          // bit 11 is part of the selector
        {0x1D000000, 16, 0x2200},     {0x1D000010, 16, 0x4410},     {0x1D000040, 16, 0x2102},
        {0x1D000060, 16, 0},          {0x1D000080, 16, 0xA5A5},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.addr << " /" << std::dec << r.width);
        EXPECT_EQ(r.width == 32 ? iopMemLoad32(r.addr) : iopMemLoad16(r.addr), r.value);
    }
    Sif()[0x45] = 0x99;
    EXPECT_EQ(iopMemLoad8(0x1D000145), 0x99u) << "bytes come from the SIF area at & 0xFF";
}

TEST_F(IopMemTest, SifWindowWritesFollowTheirRegisterRules) {
    u32& f210 = eeHwReg32(0x1000F210);
    u32& f220 = eeHwReg32(EeHwAddr::SbusF220);
    u32& f230 = eeHwReg32(EeHwAddr::SbusF230);
    u32& f240 = eeHwReg32(EeHwAddr::SbusF240);
    u32& f260 = eeHwReg32(EeHwAddr::SbusF260);
    f220 = 0xFF;
    f230 = 0x01;
    f260 = 0x1234;
    iopMemStore32(0x1D000000, 0xDEAD); // ignored
    iopMemStore32(0x1D000010, 0xABCD0123);
    iopMemStore32(0x1D000020, 0x0F);
    iopMemStore32(0x1D000030, 0x10);
    iopMemStore32(0x1D000060, 0x99);
    EXPECT_EQ(eeHwReg32(0x1000F200), 0u);
    EXPECT_EQ(f210, 0xABCD0123u);
    EXPECT_EQ(f220, 0xF0u);
    EXPECT_EQ(f230, 0x11u);
    EXPECT_EQ(f260, 0u);

    // The control rule: 0x20 sets bit 13 and toggles bit 5.
    iopMemStore32(0x1D000040, 0x20);
    EXPECT_EQ(f240, 0x2020u);
    iopMemStore32(0x1D000040, 0x20);
    EXPECT_EQ(f240, 0x2000u);
    f240 = 0xABCD0000;
    iopMemStore16(0x1D000040, 0x40); // 16 bits: the high half stays
    EXPECT_EQ(f240, 0xABCD0040u);

    iopMemStore16(0x1D000010, 0x7777);
    EXPECT_EQ(f210, 0xABCD7777u);
    iopMemStore16(0x1D000020, 0x4242); // 16-bit 0x20: into the SIF area
    EXPECT_EQ(f220, 0xF0u);
    EXPECT_EQ(Sif()[0x20], 0x42u);
    iopMemStore32(0x1D000084, 0x01020304);
    EXPECT_EQ(Sif()[0x84], 0x04u);
    EXPECT_EQ(Sif()[0x87], 0x01u);
    EXPECT_TRUE(clears.empty());

    CapturedConsole console;
    iopMemStore8(0x1D000091, 0x5A);
    EXPECT_EQ(Sif()[0x91], 0x5Au);
    EXPECT_EQ(console.Lines(), std::vector<wxString>{L"sw8 [0x1D000091]=0x0000005A"});
}

TEST_F(IopMemTest, DevicePagesAreRoutedByPageAndWidth) {
    SPU2read = Spu2Read;
    SPU2write = Spu2Write;
    DEV9read8 = Dev9R8;
    DEV9read16 = Dev9R16;
    DEV9read32 = Dev9R32;
    DEV9write8 = Dev9W8;
    DEV9write16 = Dev9W16;
    DEV9write32 = Dev9W32;
    // The CDVD page is the drive's registers by the address's low byte.
    cdvd.readyState = 7;
    cdvd.howToByte = 0;

    EXPECT_EQ(iopMemLoad8(0x1F900010), 0u);
    EXPECT_EQ(iopMemLoad32(0x1F900010), 0u);
    iopMemStore8(0x1F900010, 1);
    iopMemStore32(0x1F900010, 1);
    EXPECT_TRUE(calls.empty()) << "only 16-bit accesses reach the SPU2";
    EXPECT_EQ(iopMemLoad16(0xBF900012), 0x5A5Au);
    iopMemStore16(0x1F900014, 0x1234);

    EXPECT_EQ(iopMemLoad8(0x10000004), 0x81u);
    EXPECT_EQ(iopMemLoad16(0x10000006), 0x8216u);
    EXPECT_EQ(iopMemLoad32(0x10000008), 0x83333332u);
    iopMemStore8(0x10000004, 0x12);
    iopMemStore16(0x10000006, 0x3456);
    iopMemStore32(0xB0000008, 0x789ABCDE);

    EXPECT_EQ(iopMemLoad8(0x1F402005), 7u);
    iopMemStore8(0x1F402006, 0x3C);
    EXPECT_EQ(cdvd.howToByte, 0x3C);
    EXPECT_EQ(iopMemLoad16(0x1F402004), 0u) << "the CDVD registers are bytes";

    EXPECT_EQ(calls, (std::vector<std::string>{
                         "spu2 r 1f900012 0", "spu2 w 1f900014 1234", "dev9 r8 10000004 0",
                         "dev9 r16 10000006 0", "dev9 r32 10000008 0", "dev9 w8 10000004 12",
                         "dev9 w16 10000006 3456", "dev9 w32 10000008 789abcde"}));
    EXPECT_TRUE(clears.empty());
}

TEST_F(IopMemTest, UnmappedAccessesReadZeroAndAreDropped) {
    for (u32 addr : {0x00800000u, 0x1F010000u, 0x1F810000u, 0x1E040000u, 0x0A000000u}) {
        iopMemStore32(addr, 0xFFFFFFFF);
        EXPECT_EQ(iopMemLoad32(addr), 0u) << std::hex << addr;
        EXPECT_EQ(iopMemReadPointer(addr), nullptr);
    }
    EXPECT_TRUE(clears.empty());
}

// A halfword or word whose bytes run past the end of their memory: each byte is its own
// access, so nothing is read or written beyond the memory it belongs to (checked by
// the sanitizer build on the real reserve and block).
TEST_F(IopMemTest, AccessesRunningPastTheirMemoryGoByteByByte) {
    u8* const ram = machine.Ram();
    // The RAM's last bytes, then the first of its mirror.
    ram[0x1FFFFE] = 0x11;
    ram[0x1FFFFF] = 0x22;
    ram[0] = 0x33;
    ram[1] = 0x44;
    EXPECT_EQ(iopMemLoad32(0x001FFFFE), 0x44332211u);
    EXPECT_EQ(iopMemLoad16(0x801FFFFF), 0x3322u);
    iopMemStore32(0x001FFFFE, 0xA4A3A2A1);
    EXPECT_EQ(ram[0x1FFFFF], 0xA2u);
    EXPECT_EQ(ram[0], 0xA3u);
    EXPECT_EQ(ram[IopMemOffset::Expansion], 0u) << "the expansion area after RAM is untouched";
    EXPECT_EQ(clears, (std::vector<std::pair<u32, u32>>{
                          {0x1FFFFC, 1}, {0x1FFFFC, 1}, {0x200000, 1}, {0x200000, 1}}));

    // The hardware block's last bytes: the rest falls on an unmapped page.
    IopHwRegBlock[0xFFFE] = 0x55;
    IopHwRegBlock[0xFFFF] = 0x66;
    EXPECT_EQ(iopMemLoad32(0x1F80FFFE), 0x00006655u);
    iopMemStore32(0x1F80FFFE, 0x01020304);
    EXPECT_EQ(IopHwRegBlock[0xFFFE], 0x04u);
    EXPECT_EQ(IopHwRegBlock[0xFFFF], 0x03u);
    iopMemStore16(0x1F80FFFF, 0x0A0B);
    EXPECT_EQ(IopHwRegBlock[0xFFFF], 0x0Bu);

    // The SIF area, the reserve's last bytes: the bytes wrap inside the area.
    iopMemStore32(0x1D0000FE, 0xD4D3D2D1);
    EXPECT_EQ(Sif()[0xFE], 0xD1u);
    EXPECT_EQ(Sif()[0xFF], 0xD2u);
    EXPECT_EQ(Sif()[0x00], 0xD3u);
    EXPECT_EQ(Sif()[0x01], 0xD4u);
    iopMemStore16(0x1D0000FF, 0xE2E1);
    EXPECT_EQ(Sif()[0xFF], 0xE1u);
    EXPECT_EQ(Sif()[0x00], 0xE2u);
    // The window's end: two SIF bytes, then an unmapped page.
    EXPECT_EQ(iopMemLoad32(0x1D00FFFE), 0x0000E1D1u);
}

} // namespace
