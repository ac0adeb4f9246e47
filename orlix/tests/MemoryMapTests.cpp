// The memory-map reset through the real reserves and a BIOS image of our own: the
// physical map area by area, bus errors, the IOP RAM mirror, the device windows with
// recording doubles of the units they reach, the VU micro-memory write check, the GS
// privileged registers and the register reset values.

#include "MemoryMap.h"

#include "Cdvd.h"
#include "System/Plugins.h"

#include "Counters.h"
#include "EeSysServices.h"
#include "Gs.h"
#include "Hw.h"
#include "HwHandlers.h"
#include "IopMem.h"
#include "R5900.h"
#include "System/Config.h"
#include "System/SysHostMemory.h"

#include "ConsoleCapture.h"
#include "GsRingPackets.h"
#include "VmMemorySuite.h"
#include "VuTimedProvider.h"

#include "Utilities/PageFaultSource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A virtual machine's memories reset once per suite, with an empty ROM of our own.
class MemoryMapTest : public VmMemorySuite<VmSuiteReset::AtSuiteStart> {
protected:
    // The suite's memories are reset once, so each test begins by zeroing just the EE core and
    // hardware registers. Other state a test changes, such as the plugin pointers or the VU
    // providers, it must put back itself.
    void SetUp() override {
        ASSERT_NE(nullptr, GuestMemory.eeMem);
        ASSERT_NE(nullptr, GuestMemory.iopMem);
        std::memset(&eeRegs, 0, sizeof(eeRegs));
        std::memset(&eeHwRegs, 0, sizeof(eeHwRegs));
    }
    void TearDown() override {}

    // The raw map word of the page holding paddr. For a direct page this is the host address of
    // the page's first byte in 32 bits, so the comparisons below rely on the host blocks lying
    // within the low 4 GB.
    static u32 Entry(u32 paddr) { return VtlbPhysMap[paddr >> VtlbPageBits]; }
    // k is an EeMap set number. The map stores the id that set was registered under, so the number
    // has to go through eeMapHandlerIds before it is combined with the flag.
    static u32 HandlerEntry(u32 k) { return VtlbHandlerFlag | eeMapHandlerIds[k]; }
};

// One area of the physical map. A non-null host makes it a direct area, and set is then not looked
// at; with a null host, set decides the expected word and block is ignored.
struct AreaCase {
    const char* name;
    u32 start;
    // Must be a non-zero multiple of the page size, because the last page is found as start + size
    // - VtlbPageSize.
    u32 size;
    // Direct areas: the host block and its repeat length (0: no repeat).
    const u8* (*host)();
    u32 block;
    // Handler areas: the set.
    u32 set;
};

// The table holds functions rather than pointers, so each base is read at the moment its case is
// checked.
const u8* Ram() {
    return GuestMemory.eeMem;
}
const u8* IopRam() {
    return GuestMemory.iopMem;
}
const u8* Rom() {
    return GuestMemory.eeMem + EeMemOffset::Rom;
}
const u8* Rom1() {
    return GuestMemory.eeMem + EeMemOffset::Rom1;
}
const u8* Rom2() {
    return GuestMemory.eeMem + EeMemOffset::Rom2;
}
const u8* ERom() {
    return GuestMemory.eeMem + EeMemOffset::ERom;
}
const u8* Vu0Data() {
    return vuRegs[0].DataMem;
}
const u8* Vu1Data() {
    return vuRegs[1].DataMem;
}

// Checks the two end pages of each area, which is where a wrong start or size shows up. Pages in
// between are not looked at.
TEST_F(MemoryMapTest, EveryAreaFromItsFirstToItsLastPage) {
    // A set of ~0u is a marker and not an index into eeMapHandlerIds: such an area must hold the
    // vtlb's own null handler, which is a different expectation from the EeMapNull set used above
    // RAM.
    const AreaCase cases[] = {
        {"main RAM", 0x00000000, 0x02000000, Ram, 0, 0},
        {"null above RAM", 0x02000000, 0x0E000000, nullptr, 0, EeMapNull},
        {"counters 0/1", 0x10000000, 0x1000, nullptr, 0, EeMapHwPage0},
        {"IPU", 0x10002000, 0x1000, nullptr, 0, EeMapHwPage0 + 2},
        {"VIF0 FIFO", 0x10004000, 0x1000, nullptr, 0, EeMapHwPage0 + 4},
        {"DMAC", 0x1000E000, 0x1000, nullptr, 0, EeMapHwPage0 + 14},
        {"INTC page", 0x1000F000, 0x1000, nullptr, 0, EeMapHwPageF},
        {"above the register pages", 0x10010000, 0x00FF0000, nullptr, 0, ~0u},
        {"VU0 micro", 0x11000000, 0x4000, nullptr, 0, EeMapVu0Micro},
        {"VU0 data, mirrored", 0x11004000, 0x4000, Vu0Data, 0x1000, 0},
        {"VU1 micro", 0x11008000, 0x4000, nullptr, 0, EeMapVu1Micro},
        {"VU1 data", 0x1100C000, 0x4000, Vu1Data, 0, 0},
        {"GS page 0", 0x12000000, 0x1000, nullptr, 0, EeMapGsPage0},
        {"GS page 1", 0x12001000, 0x1000, nullptr, 0, EeMapGsPage1},
        {"GS area", 0x12002000, 0xE000, nullptr, 0, EeMapGs},
        {"DEV9", 0x14000000, 0x10000, nullptr, 0, EeMapDev9},
        {"area 0x18000000", 0x18000000, 0x10000, nullptr, 0, EeMapArea18},
        {"area 0x1A000000", 0x1A000000, 0x10000, nullptr, 0, EeMapArea1A},
        {"IOP RAM, four times", 0x1C000000, 0x800000, IopRam, IopMainRamSize, 0},
        {"ROM1", 0x1E000000, EeMemSize::Rom1, Rom1, 0, 0},
        {"EROM", 0x1E040000, EeMemSize::ERom, ERom, 0, 0},
        {"ROM2", 0x1E400000, EeMemSize::Rom2, Rom2, 0, 0},
        {"SPU2", 0x1F000000, 0x10000, nullptr, 0, EeMapSpu2},
        {"CDVD", 0x1F400000, 0x10000, nullptr, 0, EeMapCdvd},
        {"IOP hardware", 0x1F800000, 0x1000, nullptr, 0, EeMapIopHw},
        {"IOP page 1", 0x1F801000, 0x1000, nullptr, 0, EeMapIopHwPage1},
        {"IOP page 3", 0x1F803000, 0x1000, nullptr, 0, EeMapIopHwPage3},
        {"IOP page 8", 0x1F808000, 0x1000, nullptr, 0, EeMapIopHwPage8},
        {"IOP area tail", 0x1F809000, 0x7000, nullptr, 0, EeMapIopHw},
        {"SPU2 high", 0x1F900000, 0x10000, nullptr, 0, EeMapSpu2},
        {"BIOS ROM", 0x1FC00000, EeMemSize::Rom, Rom, 0, 0},
    };
    for (const AreaCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (u32 addr : {c.start, c.start + c.size - VtlbPageSize}) {
            if (c.host) {
                // Folds the offset for repeated areas. With 4 KB pages, the last page of the IOP
                // RAM window lies at offset 0x7FF000, which modulo 0x200000 gives 0x1FF000, the
                // last page of the 2 MB block.
                const u32 offset = c.block ? (addr - c.start) % c.block : addr - c.start;
                EXPECT_EQ(reinterpret_cast<uptr>(c.host() + offset), Entry(addr))
                    << std::hex << addr;
            } else if (c.set == ~0u) {
                EXPECT_EQ(VtlbHandlerFlag | VtlbNullHandler, Entry(addr)) << std::hex << addr;
            } else {
                EXPECT_EQ(HandlerEntry(c.set), Entry(addr)) << std::hex << addr;
            }
        }
    }
}

TEST_F(MemoryMapTest, VirtualSegmentsAndAddressesWithoutMemory) {
    // A user-space address of an ordinary host program reads the null set, never host bytes.
    EXPECT_EQ(0u, VtlbRead32(0x08048000));
    EXPECT_EQ(0u, VtlbRead32(0x0A000000));
    // Physical 0x00001000 is seen through the user segment and through 0x80000000 and 0xA0000000,
    // and the three must give the same host byte. The tests below use 0xA0000000 plus the physical
    // address to reach the devices.
    EXPECT_EQ(VtlbGetHostPtr(0x00001000), VtlbGetHostPtr(0x80001000));
    EXPECT_EQ(VtlbGetHostPtr(0x00001000), VtlbGetHostPtr(0xA0001000));
    EXPECT_EQ(nullptr, VtlbGetHostPtr(0x20000000));
    EXPECT_EQ(nullptr, VtlbGetHostPtr(0x7FFFF000));
    // The capture starts here, after the null-set reads, so that the one line counted below can
    // come from nothing but the read of 0x20000000.
    CapturedConsole log;
    EXPECT_EQ(0u, VtlbRead32(0x20000000));
    EXPECT_TRUE(log.AllErrors());
    EXPECT_EQ(1u, log.Lines().size()); // the unmapped-virtual handler's TLB-miss line
}

TEST_F(MemoryMapTest, IopRamWindowRepeatsTheTwoMegabytes) {
    const u32 word = 0x5A5AA5A5;
    // Plants the word in the last four bytes of the 2 MB block. Window offsets 0x7FFFFC and
    // 0x1FFFFC both fold to 0x1FFFFC, so the fourth copy and the first must both show it.
    std::memcpy(GuestMemory.iopMem + 0x1FFFFC, &word, 4);
    EXPECT_EQ(word, VtlbRead32(0xBC7FFFFC));
    EXPECT_EQ(word, VtlbRead32(0xBC1FFFFC));
    // Offset 0x600000 is three whole blocks, so the write through the fourth copy lands on byte 0
    // of IOP RAM.
    VtlbWrite32(0xBC600000, 0x12345678);
    u32 back;
    std::memcpy(&back, GuestMemory.iopMem, 4);
    EXPECT_EQ(0x12345678u, back);
}

struct BusErrorCase {
    const char* name;
    u32 vaddr;
    bool write;
    int size; // 8, 16, 32, 64, 128
    // The whole Cause register expected afterwards: 8 for a read and 12 for a write, which is
    // exception code 2 or 3 in the field that starts at bit 2.
    u32 cause;
};

// Makes the one access a case describes and, for reads, checks that the value delivered is 0. The
// caller checks the exception state. A size other than 8, 16, 32 or 64 is taken as 128.
void Access(const BusErrorCase& c) {
    u128 v = {};
    if (c.write) {
        switch (c.size) {
        case 8:
            VtlbWrite8(c.vaddr, 1);
            break;
        case 16:
            VtlbWrite16(c.vaddr, 1);
            break;
        case 32:
            VtlbWrite32(c.vaddr, 1);
            break;
        case 64:
            VtlbWrite64(c.vaddr, &v.lo);
            break;
        default:
            VtlbWrite128(c.vaddr, &v);
            break;
        }
        return;
    }
    // The wide reads deliver through a pointer, so the buffer starts as all ones. A handler that
    // raised the error without storing a zero would be noticed.
    v.lo = v.hi = ~0ull;
    switch (c.size) {
    case 8:
        EXPECT_EQ(0u, VtlbRead8(c.vaddr));
        break;
    case 16:
        EXPECT_EQ(0u, VtlbRead16(c.vaddr));
        break;
    case 32:
        EXPECT_EQ(0u, VtlbRead32(c.vaddr));
        break;
    case 64:
        VtlbRead64(c.vaddr, &v.lo);
        EXPECT_EQ(0u, v.lo);
        break;
    default:
        VtlbRead128(c.vaddr, &v);
        EXPECT_EQ(u128::From64(0), v);
        break;
    }
}

TEST_F(MemoryMapTest, WidthsAnAreaDoesNotServeAreBusErrors) {
    const BusErrorCase cases[] = {
        {"area 0x1A000000, 32-bit read", 0xBA000000, false, 32, 8},
        {"area 0x1A000000, 8-bit write", 0xBA000010, true, 8, 12},
        {"area 0x18000000, 8-bit read", 0xB8000001, false, 8, 8},
        {"CDVD, 16-bit read", 0xBF400002, false, 16, 8},
        {"CDVD, 32-bit write", 0xBF400004, true, 32, 12},
        {"SPU2, 32-bit read", 0xBF000000, false, 32, 8},
        {"SPU2, 128-bit write", 0xBF900010, true, 128, 12},
        {"DEV9, 64-bit read", 0xB4000008, false, 64, 8},
        {"IOP hardware, 128-bit read", 0xBF801070, false, 128, 8},
        {"IOP hardware, 64-bit write", 0xBF808000, true, 64, 12},
    };
    CapturedConsole log;
    for (const BusErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for every case, because a taken exception changes these registers. On MIPS it
        // sets EXL in Status, and while EXL is set EPC is not written, so the next case would
        // still see the old EPC.
        eeRegs.CP0.n.Cause = 0;
        eeRegs.CP0.n.Status = 0;
        // pc already stands one instruction past the access, so EPC is expected 4 lower, at
        // 0x00100000. Execution then continues at the vector 0x80000000.
        eeRegs.pc = 0x00100004;
        Access(c);
        EXPECT_EQ(c.cause, eeRegs.CP0.n.Cause);
        // The handlers work with physical addresses, and that is what is recorded: an access to
        // 0xBA000010 leaves 0x1A000010 in BadVAddr.
        EXPECT_EQ(c.vaddr & 0x1FFFFFFF, eeRegs.CP0.n.BadVAddr);
        EXPECT_EQ(0x00100000u, eeRegs.CP0.n.EPC);
        EXPECT_EQ(0x80000000u, eeRegs.pc);
    }
}

TEST_F(MemoryMapTest, AreaWordsThatAnswer) {
    CapturedConsole log;
    EXPECT_EQ(0u, VtlbRead16(0xB8000000));
    // Repeated reads of the same address step through 1, 2, 0. Six reads show the cycle twice. The
    // sequence must begin at 1, so an earlier read that moved it on would break this expectation.
    const u16 expected[] = {1, 2, 0, 1, 2, 0};
    std::vector<u16> got;
    for (size_t i = 0; i < 6; ++i)
        got.push_back(VtlbRead16(0xBA000006));
    EXPECT_EQ(std::vector<u16>(std::begin(expected), std::end(expected)), got);
    EXPECT_EQ(0u, VtlbRead16(0xBA000004));
    VtlbWrite16(0xBA000006, 7); // ignored
    EXPECT_TRUE(log.Lines().empty());
}

// Recording doubles of the device units behind the windows.
struct DeviceDouble {
    // Shared by all the doubles, so the order of calls across units is kept. It outlives a test,
    // hence the clear before each use.
    static inline std::vector<std::string> calls;
    // Formats the address as eight hex digits and the value as plain hex. Reads pass 0 as the
    // value, so their lines end in 0.
    static void Add(const char* what, u32 addr, u32 value) {
        char line[64];
        std::snprintf(line, sizeof(line), "%s %08x %x", what, addr, value);
        calls.push_back(line);
    }
    // The doubles take the place of plugin entry points, so their signatures and calling
    // convention must match the pointer types. Each read returns a distinct value that the test
    // can recognise.
    static u16 VOXA_CALLBACK Spu2R(u32 a) {
        Add("spu2-r16", a, 0);
        return 0x1234;
    }
    static void VOXA_CALLBACK Spu2W(u32 a, u16 v) { Add("spu2-w16", a, v); }
    static u32 VOXA_CALLBACK Dev9R32(u32 a) {
        Add("dev9-r32", a, 0);
        return 0xCAFE;
    }
    static void VOXA_CALLBACK Dev9W16(u32 a, u16 v) { Add("dev9-w16", a, v); }
};

TEST_F(MemoryMapTest, DeviceWindowsReachTheirUnitsWithThePhysicalAddress) {
    DeviceDouble::calls.clear();
    // The SPU2 and DEV9 windows reach the plugins' entry points.
    const SPU2readFn savedSpu2Read = SPU2read;
    const SPU2writeFn savedSpu2Write = SPU2write;
    const DEV9read32Fn savedDev9Read = DEV9read32;
    const DEV9write16Fn savedDev9Write = DEV9write16;
    SPU2read = DeviceDouble::Spu2R;
    SPU2write = DeviceDouble::Spu2W;
    DEV9read32 = DeviceDouble::Dev9R32;
    DEV9write16 = DeviceDouble::Dev9W16;
    // The CDVD window is the drive's registers, by the address's low byte.
    cdvd.readyState = 0x5C;
    cdvd.howToByte = 0;
    CapturedConsole log;
    EXPECT_EQ(0x5Cu, VtlbRead8(0xBF402005));
    VtlbWrite8(0xBF402006, 0x81);
    EXPECT_EQ(0x81, cdvd.howToByte);
    EXPECT_EQ(0x1234u, VtlbRead16(0xBF900040));
    VtlbWrite16(0xBF000042, 0xBEEF);
    EXPECT_EQ(0xCAFEu, VtlbRead32(0xB4000010));
    VtlbWrite16(0xB4000020, 0x55);
    // The SPU2 gets the physical address as it is, 0x1F900040. The DEV9 gets its window offset on
    // a base of 0x10000000, so physical 0x14000010 arrives as 0x10000010.
    const std::vector<std::string> expected = {
        "spu2-r16 1f900040 0",
        "spu2-w16 1f000042 beef",
        "dev9-r32 10000010 0",
        "dev9-w16 10000020 55",
    };
    EXPECT_EQ(expected, DeviceDouble::calls);
    EXPECT_TRUE(log.Contains(L"DEV9 read32 10000010: 0000cafe"));
    EXPECT_TRUE(log.Contains(L"DEV9 write16 10000020: 0055"));

    // Without the plugins and units: reads give 0, writes go nowhere, nothing is logged.
    SPU2read = nullptr;
    SPU2write = nullptr;
    DEV9read32 = nullptr;
    DEV9write16 = nullptr;
    DeviceDouble::calls.clear();
    // A fresh capture, so the DEV9 lines logged by the first half are not counted in the check for
    // silence.
    CapturedConsole none;
    EXPECT_EQ(0u, VtlbRead16(0xBF000000));
    EXPECT_EQ(0u, VtlbRead32(0xB4000010));
    VtlbWrite32(0xB4000010, 1);
    EXPECT_TRUE(none.Lines().empty());
    SPU2read = savedSpu2Read;
    SPU2write = savedSpu2Write;
    DEV9read32 = savedDev9Read;
    DEV9write16 = savedDev9Write;
}

// The IOP's register pages are the IOP's own handlers, page by page: I_STAT acknowledges
// what is written, page 3's byte 0x1F803100 reads 0x10, RECV2 of page 8 reads 0xF, the
// other pages are plain storage.
TEST_F(MemoryMapTest, TheIopPagesAreTheIopsRegisters) {
    std::memset(IopHwRegBlock, 0, IopHwRegBlockSize);
    // Set directly in the register block, since a store through the handler would acknowledge bits
    // instead of setting them.
    iopHwReg32(IopHwAddr::IStat) = 0xFF;
    // A zero bit acknowledges and a one bit keeps: 0xFF & 0xFFFFFFF7 leaves 0xF7. The result is
    // then read from the IOP side and through the EE window, which must agree.
    VtlbWrite32(0xBF801070, 0xFFFFFFF7);
    EXPECT_EQ(0xF7u, iopMemLoad32(0x1F801070));
    EXPECT_EQ(0xF7u, VtlbRead32(0xBF801070));
    EXPECT_EQ(0x10u, VtlbRead8(0xBF803100));
    VtlbWrite16(0xBF802000, 0x4321);
    EXPECT_EQ(0x4321u, iopMemLoad16(0x1F802000));
    EXPECT_EQ(0xFu, VtlbRead32(0xBF808270));
    VtlbWrite8(0xBF808264, 3);
    // The block is indexed by the low 16 bits of the address, so 0x1F808264 is byte 0x8264.
    EXPECT_EQ(3u, IopHwRegBlock[0x8264]);
    std::memset(IopHwRegBlock, 0, IopHwRegBlockSize);
}

TEST_F(MemoryMapTest, MicroMemoryWritesClearRecompiledCodeOnlyWhenTheyChangeIt) {
    TimedProvider vu0(0), vu1(1);
    VuCpuProvider* const saved[2] = {CpuVU0, CpuVU1};
    // The providers stand in for the VU cores and record the ranges they are told to clear. They
    // are locals, so the saved pointers must be back in place before the test returns.
    CpuVU0 = &vu0;
    CpuVU1 = &vu1;
    // The first write below stores 0 and counts as unchanged only if the memory holds 0
    // beforehand.
    std::memset(vuRegs[1].MicroMem, 0, 0x4000);
    std::memset(vuRegs[0].MicroMem, 0, 0x1000);

    VtlbWrite16(0xB100A00E, 0); // VU1 offset 0x200E, unchanged
    EXPECT_TRUE(vu1.clears.empty());
    VtlbWrite16(0xB100A00E, 0xABCD);
    // The clear covers the whole 8-byte instruction pair around the write: 0x200E rounded down to
    // a multiple of 8 is 0x2008.
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{0x2008, 8}}), vu1.clears);
    EXPECT_EQ(0xABCDu, VtlbRead16(0xB100A00E));
    u16 stored;
    std::memcpy(&stored, vuRegs[1].MicroMem + 0x200E, 2);
    EXPECT_EQ(0xABCDu, stored);

    // VU0's 4 KB repeat over its 16 KB window; a 128-bit write clears 16 bytes.
    const u128 q = u128::From64(0x1122334455667788ull);
    // Window offset 0x3FF0 modulo 0x1000 is 0xFF0, and that folded offset is what the provider
    // must receive. The reads below find the low word at 0xFF0 in the first copy and the high word
    // at 0xFF4 in the second.
    VtlbWrite128(0xB1003FF0, &q);
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{0xFF0, 16}}), vu0.clears);
    EXPECT_EQ(0x55667788u, VtlbRead32(0xB1000FF0));
    EXPECT_EQ(0x11223344u, VtlbRead32(0xB1001FF4));
    CpuVU0 = saved[0];
    CpuVU1 = saved[1];
}

TEST_F(MemoryMapTest, VuDataMemoriesAreDirect) {
    vuRegs[0].DataMem[0x10] = 0x42;
    EXPECT_EQ(0x42u, VtlbRead8(0xB1004010));
    // Offset 0x3010 in the 16 KB window folds to 0x10 of VU0's 4 KB. VU1's data fills its window
    // without repeating, so 0xB100FFFF is its last byte, 0x3FFF.
    EXPECT_EQ(0x42u, VtlbRead8(0xB1007010)); // VU0 data mirrored
    vuRegs[1].DataMem[0x3FFF] = 0x24;
    EXPECT_EQ(0x24u, VtlbRead8(0xB100FFFF));
}

TEST_F(MemoryMapTest, RomAreasHoldTheLoadedImage) {
    // The first word of our ROM is the code placed at the reset vector (a NOP), its
    // directory follows.
    EXPECT_EQ(0u, VtlbRead32(0xBFC00000));
    EXPECT_EQ(0x45534552u, VtlbRead32(0xBFC00010)); // "RESE"
}

} // namespace

namespace {

// The GS unit's register block and held SIGNAL, and what it posted to the GS ring since the
// test began (the ring thread is not started here).
struct GsUnitView {
    static inline u32 ringStart;
    // Must run before Posted is used, since it notes the ring position from which commands are
    // counted. It also drops a held SIGNAL that an earlier test may have left in the globals.
    static void Install() {
        gsClearRegs();
        GsSignalPending = false;
        GsPendingSignalMask = GsPendingSignalId = 0;
        ringStart = GetMtgs().GetWritePos();
    }
    static std::vector<std::string> Posted() { return RingCommandsSince(ringStart); }
    static u32 Reg(u32 offset) {
        u32 v;
        std::memcpy(&v, GsPrivRegs + offset, 4);
        return v;
    }
    // Stores straight into the register block, past the write handlers, so a test can set up a
    // state without acknowledging bits or raising interrupts.
    static void SetReg(u32 offset, u32 v) { std::memcpy(GsPrivRegs + offset, &v, 4); }
};

class GsRegsTest : public MemoryMapTest {
protected:
    // The base SetUp zeroes the EE registers, so it must come first or it would wipe the values
    // set here.
    void SetUp() override {
        MemoryMapTest::SetUp();
        GsUnitView::Install();
        // The next event is put 3000 cycles away, so that an interrupt which brings it closer can
        // be seen in eeNextEventCycle.
        eeRegs.cycle = 1000;
        eeNextEventCycle = 4000;
        // Interrupts are enabled in the core, with bit 10 opening the INTC's line. Together with
        // the INTC mask below, a raised GS line can then actually be taken.
        eeRegs.CP0.n.Status = EeStatus::IE | EeStatus::EIE | (1u << 10);
        eeHwReg32(EeHwAddr::IntcMask) = 1; // line 0, the GS
    }
    void TearDown() override {
        // The SMODE1 test leaves the region at PAL, and the counters' state is not part of what
        // the base SetUp clears.
        eeCounters.gsRegionMode = GsRegionNtsc;
        MemoryMapTest::TearDown();
    }
    static u32 IntcStat() { return eeHwReg32(EeHwAddr::IntcStat); }
};

TEST_F(GsRegsTest, Smode1ChoosesTheRegionAndSmode2TheInterlace) {
    eeCounters.gsRegionMode = GsRegionNtsc;
    VtlbWrite32(0xB2000010, 0x6000);
    EXPECT_EQ(GsRegionPal, eeCounters.gsRegionMode);
    const VSyncInfo pal = eeCounters.vsyncInfo;
    // A marker value: if writing the same region again recomputed the timing, Render would no
    // longer be 1. The real timing is put back right after the check.
    eeCounters.vsyncInfo.Render = 1; // recomputing would overwrite it
    VtlbWrite32(0xB2000010, 0x6000);
    EXPECT_EQ(1u, eeCounters.vsyncInfo.Render);
    eeCounters.vsyncInfo = pal;
    // Byte 1 holds the 0x6000 that chose PAL. Clearing it changes the stored register but must
    // leave the region alone.
    VtlbWrite8(0xB2000011, 0x00); // 8-bit writes are only stored
    EXPECT_EQ(GsRegionPal, eeCounters.gsRegionMode);
    EXPECT_EQ(0x0000u, GsUnitView::Reg(0x10) & 0xFF00);
    // The interlace lives in the stored SMODE2: nothing else holds it.
    EXPECT_FALSE(gsIsInterlaced());
    VtlbWrite16(0xB2000020, 1);
    EXPECT_TRUE(gsIsInterlaced());
    EXPECT_EQ(1u, GsUnitView::Reg(0x20));
    VtlbWrite32(0xB2000020, 2); // frame mode, progressive
    EXPECT_FALSE(gsIsInterlaced());
}

TEST_F(GsRegsTest, CsrWritesClearTheBitsWrittenAndResetRestoresTheDefaults) {
    // Five event bits are set, and a one written clears its bit while a zero leaves it: 0x1F
    // without 0x8 is 0x17, and without 0x2 it is 0x15.
    GsUnitView::SetReg(0x1000, 0x1F);
    VtlbWrite32(0xB2001000, 0);
    EXPECT_EQ(0x1Fu, GsUnitView::Reg(0x1000));
    VtlbWrite32(0xB2001000, 0x8); // VSINT
    EXPECT_EQ(0x17u, GsUnitView::Reg(0x1000));
    VtlbWrite8(0xB2001000, 0x2); // FINISH through the low byte
    EXPECT_EQ(0x15u, GsUnitView::Reg(0x1000));
    VtlbWrite8(0xB2001002, 0xFF); // bytes 2 and 3 do nothing
    EXPECT_EQ(0x15u, GsUnitView::Reg(0x1000));

    GsSignalPending = true;
    // Bit 1 of byte 1 is bit 9 of the register. The reset must also drop the held SIGNAL set just
    // above, and it posts the single ring command seen since Install, so the plain acknowledges
    // before it posted none.
    VtlbWrite8(0xB2001001, 0x02); // RESET as bit 1 of byte 1
    EXPECT_EQ(0x551B4000u, GsUnitView::Reg(0x1000));
    EXPECT_EQ(0x7F00u, GsUnitView::Reg(0x1010));
    EXPECT_FALSE(GsSignalPending);
    EXPECT_EQ(std::vector<std::string>{"6:0"}, GsUnitView::Posted());
}

TEST_F(GsRegsTest, SignalAcknowledgeTakesThePendingLabel) {
    GsUnitView::SetReg(0x1080, 0xFFFF0000);
    GsUnitView::SetReg(0x1010, 0); // SIGMSK clear
    GsSignalPending = true;
    GsPendingSignalMask = 0x0000FFFF;
    GsPendingSignalId = 0x12345678;
    // Acknowledging SIGNAL while another is held applies the held one at once. Its mask selects
    // the low half, so 0xFFFF0000 takes 0x5678 from the id and becomes 0xFFFF5678.
    VtlbWrite32(0xB2001000, 1);
    EXPECT_EQ(0xFFFF5678u, GsUnitView::Reg(0x1080));
    EXPECT_EQ(1u, GsUnitView::Reg(0x1000) & 1);
    EXPECT_EQ(1u, IntcStat());
    EXPECT_FALSE(GsSignalPending);
    VtlbWrite32(0xB2001000, 1); // nothing pending now: SIGNAL cleared
    EXPECT_EQ(0u, GsUnitView::Reg(0x1000) & 1);
}

TEST_F(GsRegsTest, UnmaskingAPendingEventRaisesTheGsLine) {
    GsUnitView::SetReg(0x1000, 0x8); // VSINT pending
    // VSMSK is bit 11, eight above VSINT's bit 3. The register reads back as 0x6F00 because bits
    // 13 and 14 read as ones whatever is written.
    VtlbWrite32(0xB2001010, 0x0F00); // VSMSK set: stays masked
    EXPECT_EQ(0x6F00u, GsUnitView::Reg(0x1010));
    EXPECT_EQ(0u, IntcStat());
    // The event was already pending, so clearing its mask must raise the line without a new event.
    // The next event check moves from 3000 cycles ahead to 4.
    VtlbWrite32(0xB2001010, 0x0700); // VSMSK clear
    EXPECT_EQ(1u, IntcStat());
    EXPECT_EQ(4, eeNextEventCycle - (s32)eeRegs.cycle);
}

TEST_F(MemoryMapTest, HardwareResetValues) {
    // Filled with ones, and the GS block below with 0xAA, so that a register hwReset failed to
    // write cannot pass for a reset value.
    std::memset(&eeHwRegs, 0xFF, sizeof(eeHwRegs));
    GifPathStatus = 0;
    GsUnitView::Install();
    // Has to follow Install, which clears these registers and would wipe the pattern.
    std::memset(GsPrivRegs, 0xAA, sizeof(GsPrivRegs));
    // The SPU2 is reset through its plugin's entry.
    static int spu2Resets;
    spu2Resets = 0;
    const SPU2resetFn savedReset = SPU2reset;
    SPU2reset = [] { ++spu2Resets; };
    hwReset();
    SPU2reset = savedReset;
    EXPECT_EQ(1, spu2Resets);
    EXPECT_EQ(0x1D000060u, eeHwReg32(0x1000F260));
    EXPECT_EQ(0x1201u, eeHwReg32(0x1000F520));
    EXPECT_EQ(0x1201u, eeHwReg32(0x1000F590));
    EXPECT_EQ(0u, eeHwReg32(0x1000F000));
    EXPECT_EQ(0u, eeHwReg32(0x10003020));
    EXPECT_EQ(0x555u, GifPathStatus);
    EXPECT_EQ(0x551B4000u, GsUnitView::Reg(0x1000));
    EXPECT_EQ(0u, GsUnitView::Reg(0x1004));
    EXPECT_EQ(0x7F00u, GsUnitView::Reg(0x1010));
    EXPECT_EQ(0u, GsUnitView::Reg(0x10));
}

TEST_F(MemoryMapTest, IntcPageFollowsTheSpeedSetting) {
    const bool saved = EmuConfig.Speedhacks.IntcStat;
    eeRegs.cycle = 100;
    eeNextEventCycle = 600;
    EmuConfig.Speedhacks.IntcStat = false;
    // The setting picks which handler the INTC page is mapped to, so each change of the flag is
    // followed by a remap.
    eeRemapIntcPageHandlers();
    VtlbRead32(0xB000F000);
    EXPECT_EQ(100u, eeRegs.cycle);
    EmuConfig.Speedhacks.IntcStat = true;
    eeRemapIntcPageHandlers();
    VtlbRead32(0xB000F000);
    // With the setting on, a read of the page skips the wait: the cycle count jumps from 100 to
    // the next event at 600. With it off, the same read left the count at 100.
    EXPECT_EQ(600u, eeRegs.cycle);
    EmuConfig.Speedhacks.IntcStat = saved;
    // The flag is restored first and the page remapped after it, so that later tests find the map
    // and the setting in agreement.
    eeRemapIntcPageHandlers();
}

} // namespace
