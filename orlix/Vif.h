#pragma once

// The two vector interfaces. VIF0 feeds VU0; VIF1 feeds VU1 and, by DIRECT, the GIF's
// PATH2. Each takes a stream of 32-bit words (from its DMA channel or its FIFO window)
// and reads it as VIFcodes, each followed by the data words its command needs. A block
// may end anywhere: the VIFcode in progress and the words of the current quadword already
// used are kept in the unit's state, so the next block goes on where this one stopped.
//
// Thread use: core thread only, without locks.

#include "Utilities/Dependencies.h"
#include "HwRegs.h"

#include <cstddef>

// A VIF's register block inside EeHwRegBlock: one 16-byte slot per register, the low
// word used. ROW and COL live in VifUnitState instead.
struct VifRegisters {
    u32 stat, pad0[3];
    u32 fbrst, pad1[3];
    u32 err, pad2[3];
    u32 mark, pad3[3];
    u32 cycle, pad4[3];
    u32 mode, pad5[3];
    u32 num, pad6[3];
    u32 mask, pad7[3];
    u32 code, pad8[3];
    u32 itops, pad9[3];
    u32 base, pad10[3];  // VIF1 only
    u32 ofst, pad11[3];  // VIF1 only
    u32 tops, pad12[3];  // VIF1 only
    u32 itop, pad13[3];
    u32 top, pad14[3];
    u32 path3Mask, pad15[3]; // VIF1 only: 1 while VIF1 holds PATH3 masked
};
static_assert(offsetof(VifRegisters, stat) == 0x00 && offsetof(VifRegisters, fbrst) == 0x10 &&
                  offsetof(VifRegisters, err) == 0x20 && offsetof(VifRegisters, mark) == 0x30 &&
                  offsetof(VifRegisters, cycle) == 0x40 && offsetof(VifRegisters, mode) == 0x50 &&
                  offsetof(VifRegisters, num) == 0x60 && offsetof(VifRegisters, mask) == 0x70 &&
                  offsetof(VifRegisters, code) == 0x80 && offsetof(VifRegisters, itops) == 0x90 &&
                  offsetof(VifRegisters, base) == 0xA0 && offsetof(VifRegisters, ofst) == 0xB0 &&
                  offsetof(VifRegisters, tops) == 0xC0 && offsetof(VifRegisters, itop) == 0xD0 &&
                  offsetof(VifRegisters, top) == 0xE0 && offsetof(VifRegisters, path3Mask) == 0xF0,
              "the guest addresses of the VIF registers");

static __fi VifRegisters& vifRegs(u32 unit) {
    return *reinterpret_cast<VifRegisters*>(
        &eeHwRegs.bytes[(unit ? EeHwAddr::Vif1Stat : EeHwAddr::Vif0Stat) - EeHwAddr::Base]);
}
inline VifRegisters& vif0Regs = vifRegs(0);
inline VifRegisters& vif1Regs = vifRegs(1);

namespace VifStat {
static const u32 Vps = 3u << 0;
static const u32 Vew = 1u << 2;
static const u32 Vgw = 1u << 3;
static const u32 Mrk = 1u << 6;
static const u32 Dbf = 1u << 7;
static const u32 Vss = 1u << 8;
static const u32 Vfs = 1u << 9;
static const u32 Vis = 1u << 10;
static const u32 Int = 1u << 11;
static const u32 Er0 = 1u << 12;
static const u32 Er1 = 1u << 13;
static const u32 Fdr = 1u << 23;
static const u32 FqcShift = 24;
static const u32 StallMask = Vss | Vfs | Vis;     // 0x700
static const u32 StoppedMask = StallMask | Int;   // 0xF00
} // namespace VifStat

namespace VifErr {
static const u32 Mii = 1u << 0; // the VIFcode interrupt bit is ignored
static const u32 Me1 = 1u << 2; // unknown VIFcodes are not reported
} // namespace VifErr

// VIFcode fields.
static __fi u32 vifCodeImmediate(u32 code) { return code & 0xFFFF; }
static __fi u32 vifCodeNum(u32 code) { return (code >> 16) & 0xFF; }
static __fi u32 vifCodeCmd(u32 code) { return (code >> 24) & 0x7F; }
static __fi bool vifCodeIrq(u32 code) { return (code >> 31) != 0; }

namespace VifCmd {
enum : u32 {
    Nop = 0x00, Stcycl = 0x01, Offset = 0x02, Base = 0x03, Itop = 0x04, Stmod = 0x05,
    MskPath3 = 0x06, Mark = 0x07, FlushE = 0x10, Flush = 0x11, FlushA = 0x13, Mscal = 0x14,
    Mscalf = 0x15, Mscnt = 0x17, Stmask = 0x20, Strow = 0x30, Stcol = 0x31, Mpg = 0x4A,
    Direct = 0x50, DirectHl = 0x51, Unpack = 0x60,
};
}

namespace VifDmaFlags {
static const u8 InProgress = 1u << 0;
static const u8 MfifoEmpty = 1u << 4;
} // namespace VifDmaFlags

// What a VIF keeps between blocks. Saved raw in the savestate: the layout is a file
// format. Aligned for the unpack code, which loads `row` as one vector.
struct alignas(16) VifUnitState {
    u32 row[4];
    u32 col[4];
    u32 tagAddr; // data cursor: ROW/COL index, MPG byte address, UNPACK destination
    u32 tagSize; // words the current VIFcode still expects
    u32 tagCmd;  // command byte of the UNPACK in progress
    u32 reserved0;
    u32 cmd;      // command byte being executed, interrupt bit included; 0: next is a VIFcode
    u32 irqCount; // completed VIFcodes with the interrupt bit whose interrupt is not raised
    u32 cl;       // UNPACK write-cycle counter
    u32 reserved1;
    u8 usn;
    u8 done;    // the channel took its last block
    u8 stalled; // the command loop must not run
    u8 reserved2; // cleared together with `stalled`
    u32 reserved3;
    u64 gsBitbltbuf;   // VIF1: the last BITBLTBUF seen in GIF register data
    u64 gsTrxreg;      // VIF1: the last TRXREG
    u32 gsDownloadQwc; // VIF1: quadwords of the pending GS-to-memory download
    u8 wordOffset;     // words (0-3) of the current quadword already consumed
    u8 reserved4[7];
    u32 wordsLeft; // words of the block being fed not yet consumed
    u8 dmaFlags;   // VifDmaFlags
    u8 reserved5[3];
    u32 lastCmd; // command number of the last VIFcode read
    u8 dmaMode;  // 0 normal or download, 1 normal toward VIF1, 2 chain
    u8 gifWait;  // why VIF1 waits: 0 DIRECT, 1 FLUSHA, 2 PATH1 queue, 3 GIF paused
    u8 reserved6[6];
};
static_assert(offsetof(VifUnitState, tagAddr) == 32 && offsetof(VifUnitState, cmd) == 48 &&
                  offsetof(VifUnitState, usn) == 64 && offsetof(VifUnitState, stalled) == 66 &&
                  offsetof(VifUnitState, gsBitbltbuf) == 72 &&
                  offsetof(VifUnitState, gsTrxreg) == 80 &&
                  offsetof(VifUnitState, gsDownloadQwc) == 88 &&
                  offsetof(VifUnitState, wordOffset) == 92 &&
                  offsetof(VifUnitState, wordsLeft) == 100 &&
                  offsetof(VifUnitState, dmaFlags) == 104 && offsetof(VifUnitState, lastCmd) == 108 &&
                  offsetof(VifUnitState, dmaMode) == 112 && offsetof(VifUnitState, gifWait) == 113,
              "the saved layout of a VIF's state");
// The bytes of the record that the savestate keeps and a reset clears; the alignment pads
// the host record to 128.
static const u32 VifUnitStateBytes = 120;
static_assert(offsetof(VifUnitState, reserved6) + 6 == VifUnitStateBytes &&
                  sizeof(VifUnitState) == 128,
              "120 saved bytes");

extern VifUnitState vifState[2];
inline VifUnitState& vif0 = vifState[0];
inline VifUnitState& vif1 = vifState[1];

extern u32 vifDmaCycles;    // EE cycles of the current VIF DMA step
extern u32 vifVuCycles[2];  // VU cycles of the last start not yet charged
extern u32 vifWordsAtStart; // wordsLeft at the block's start and at the last VU start
extern u8 vifPath3MaskRequest; // VIF1's MSKPATH3: bit 4 pending, bit 0 the mask wanted

// A VIF's unpack partial buffer: bytes of an unpack row that did not fill a whole write.
// The tail behind the largest unpack's data holds the words that follow it in the stream,
// which the unpack executors read past the data.
static const u32 VifPartialCapacity = 4096;
static const u32 VifPartialTail = 16;
struct VifPartialBuffer {
    alignas(16) u8 data[VifPartialCapacity + VifPartialTail];
    u32 bytes;
    u32 vif;
};
extern VifPartialBuffer vifPartial[2];

// A command operation: pass 0 with the VIFcode in VIFn_CODE, pass 1 with data words at
// `data`; pass 1 returns the words it consumed (never more than wordsLeft).
typedef u32 (*VifCmdOp)(int pass, const u32* data);
extern VifCmdOp vif0CmdTable[128];
extern VifCmdOp vif1CmdTable[128];

void vif0CommandLoop(const u32** data);
void vif1CommandLoop(const u32** data);
// Feeds n words; isTag: they are a DMA tag's upper half. True when all were consumed and
// the VIF is not stalled.
bool vif0TransferWords(const u32* data, u32 n, bool isTag);
bool vif1TransferWords(const u32* data, u32 n, bool isTag);

void vif0ResetState();
void vif1ResetState();

// FBRST RST: the unit's whole state record cleared (its registers are the caller's).
void vifClearUnitState(u32 unit);

class StateFreezeBase;
void vifFreezeDma(StateFreezeBase& state);  // "VIFdma": cycles, VIF0 and its partial buffer
void vifFreezeVif1(StateFreezeBase& state); // VIF1 and its partial buffer
