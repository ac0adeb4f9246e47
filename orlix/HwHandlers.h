#pragma once

// The handler functions of the EE hardware pages 0x10000000-0x1000FFFF (sixteen 4 KB
// pages), the reset of the register blocks, and the register names for diagnostics. The
// memory-map reset registers one handler set per page; every handler receives the guest
// physical address.
//
// Thread use: core thread only.

#include "Utilities/Dependencies.h"

#include "Vtlb.h"

static const u32 HwPageCount = 16;

// ---- reads ----
// The per-page 32-bit readers (the narrow writes read through them too).
u32 rcntRead32(u32 addr); // pages 0 and 1
u32 ipuRead32(u32 addr);  // page 2
void ipuRead64(u32 addr, u64* dest);
u32 gifVifRead32(u32 addr);  // page 3
u32 hwReadBlock32(u32 addr); // pages 8 to E
u32 hwReadPageF32(u32 addr);
u32 hwReadPageF32IntcSkip(u32 addr);
// Every page's 8-bit read: the byte of the stored (page F: assembled) word, no side effect
// on the other pages.
mem8_t __fastcall __ealign hwGenericRead8(u32 addr);
// The VIFn_ROW0-3 or VIFn_COL0-3 word of the VIF's state at the address; null for other
// addresses and while no VIF is built (the block then holds the value).
u32* hwVifRowColWord(u32 addr);

// The replies given to the memory controller's device-count probe since the last
// MCH_RICM write that reset it.
extern s32 hwMchReplyCount;

// A page's read or write functions, one per access size.
struct HwPageReads {
    VtlbMemR8FP r8;
    VtlbMemR16FP r16;
    VtlbMemR32FP r32;
    VtlbMemR64FP r64;
    VtlbMemR128FP r128;
};
struct HwPageWrites {
    VtlbMemW8FP w8;
    VtlbMemW16FP w16;
    VtlbMemW32FP w32;
    VtlbMemW64FP w64;
    VtlbMemW128FP w128;
};
// Page 15's 16- and 32-bit reads are the polling-detecting ones when intcSkip is set.
HwPageReads hwPageReads(u32 page, bool intcSkip = false);
HwPageWrites hwPageWrites(u32 page);
// The FIFO windows, pages 4 to 7 (their 8-bit reads are the generic ones).
HwPageReads hwFifoPageReads(u32 page);
HwPageWrites hwFifoPageWrites(u32 page);

// ---- writes ----
void rcntWrite32(u32 addr, u32 value);
void ipuWrite32(u32 addr, u32 value);
void ipuWrite64(u32 addr, const u64* value);
void gifVifWrite32(u32 addr, u32 value);
void dmaChannelWrite32(u32 addr, u32 value);
void dmacWrite32(u32 addr, u32 value);
void hwWritePageF32(u32 addr, u32 value);
// Page F's 8-bit write: the SIO console byte at SIO_TXFIFO, a merged word elsewhere.
void __fastcall __ealign sioTxWriteByte(u32 addr, u8 value);

// The SIO console line as far as received (for tests and the flush at shutdown).
struct SioConsoleLine {
    char text[1024];
    u32 length;
    bool carriageReturn;
};
extern SioConsoleLine sioConsoleLine;

// ---- reset ----
void hwInit();
void hwReset();

// ---- names ----
// The register's name, the name of the reserved area or FIFO window holding the address,
// or null outside 0x10000000-0x1000F5FF.
const char* hwRegName(u32 addr);
// Whether accesses to the address are worth tracing: not the counters' first block, not
// INTC_STAT and INTC_MASK, not the SBUS registers.
bool hwRegIsTraced(u32 addr);
