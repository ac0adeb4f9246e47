#pragma once

// The EE's DMA controller: ten channels (VIF0, VIF1, GIF, IPU0, IPU1, SIF0, SIF1, SIF2,
// SPR0, SPR1) that move quadwords between EE memory and the units. The channel number is
// also the channel's bit in DMAC_STAT's CIS and CIM fields, in DmaPendingMask and in the
// EE's scheduled events (EeEventId).
//
// A channel starts by a write of its CHCR with STR set. While the controller is off
// (DMAC_CTRL.DMAE clear) or holds transfers (DMAC_ENABLER bits 16-23), the start is kept in
// DmaPendingMask and released when the controller comes back on; a start is never lost.
// A running channel works in steps, each a scheduled EE event, and ends by clearing STR
// and raising its CIS bit. Every register lives in EeHwRegBlock at its guest address.
//
// What each channel does in its start and its steps belongs to its unit; the units reach
// the controller through this header; the controller calls their starts, and the EE's
// event test their event handlers, directly.
//
// Thread use: core thread only, without locks.

#include "Utilities/Dependencies.h"

#include "HwRegs.h"

#include <cstddef>

static const u32 DmaChannelCount = 10;
// What dmaChannelFromChcr gives for an address that is no channel's CHCR.
static const u32 DmaNoChannel = 51;

// CHCR bits.
namespace DmaChcr {
static const u32 Dir = 1u << 0;
static const u32 ModeShift = 2; // bits 2-3
static const u32 AspShift = 4;  // bits 4-5
static const u32 Tte = 1u << 6;
static const u32 Tie = 1u << 7;
static const u32 Str = 1u << 8;
static const u32 TagMask = 0xFFFF0000; // the upper half of the last tag loaded
} // namespace DmaChcr

enum DmaMode : u32 {
    DmaModeNormal = 0,
    DmaModeChain = 1,
    DmaModeInterleave = 2, // the SPR channels take 3 as interleave too
};

// One channel's registers, at its block's guest address in EeHwRegBlock.
struct DmaChannelRegs {
    u32 chcr;
    u32 pad0[3];
    u32 madr; // bit 31 selects the scratchpad
    u32 pad1[3];
    u32 qwc; // only the low 16 bits count; the upper half is kept as written
    u32 pad2[3];
    u32 tadr;
    u32 pad3[3];
    u32 asr0;
    u32 pad4[3];
    u32 asr1;
    u32 pad5[3];
    u32 pad6[8];
    u32 sadr; // SPR channels only
    u32 pad7[3];

    u32 mode() const { return (chcr >> DmaChcr::ModeShift) & 3; }
    u32 asp() const { return (chcr >> DmaChcr::AspShift) & 3; }
    void setAsp(u32 n) {
        chcr = (chcr & ~(3u << DmaChcr::AspShift)) | ((n & 3) << DmaChcr::AspShift);
    }
    bool str() const { return (chcr & DmaChcr::Str) != 0; }
    bool tte() const { return (chcr & DmaChcr::Tte) != 0; }
    bool tie() const { return (chcr & DmaChcr::Tie) != 0; }
    u32 tagId() const { return (chcr >> 28) & 7; }
    bool tagIrq() const { return (chcr >> 31) != 0; }

    u32 qwcCount() const { return qwc & 0xFFFF; }
    void setQwcCount(u32 n) { qwc = (qwc & 0xFFFF0000) | (n & 0xFFFF); }
};
static_assert(offsetof(DmaChannelRegs, chcr) == DmaReg::Chcr, "CHCR offset");
static_assert(offsetof(DmaChannelRegs, madr) == DmaReg::Madr, "MADR offset");
static_assert(offsetof(DmaChannelRegs, qwc) == DmaReg::Qwc, "QWC offset");
static_assert(offsetof(DmaChannelRegs, tadr) == DmaReg::Tadr, "TADR offset");
static_assert(offsetof(DmaChannelRegs, asr0) == DmaReg::Asr0, "ASR0 offset");
static_assert(offsetof(DmaChannelRegs, asr1) == DmaReg::Asr1, "ASR1 offset");
static_assert(offsetof(DmaChannelRegs, sadr) == DmaReg::Sadr, "SADR offset");
static_assert(sizeof(DmaChannelRegs) == 0x90, "the channel block ends after SADR");

// The guest address of channel n's register block (its CHCR); n below DmaChannelCount.
u32 dmaChannelChcrAddr(u32 channel);
// Each channel's CHCR address, by channel number.
inline constexpr u32 dmaChannelChcrAddrs[DmaChannelCount] = {
    EeHwAddr::DmaVif0, EeHwAddr::DmaVif1, EeHwAddr::DmaGif,  EeHwAddr::DmaIpu0, EeHwAddr::DmaIpu1,
    EeHwAddr::DmaSif0, EeHwAddr::DmaSif1, EeHwAddr::DmaSif2, EeHwAddr::DmaSpr0, EeHwAddr::DmaSpr1,
};
// The registers of channel n, in place in EeHwRegBlock. Inline: the units reach their
// channel once per block they move, and a constant n folds to a fixed address.
static __fi DmaChannelRegs& dmaChannel(u32 channel) {
    return *reinterpret_cast<DmaChannelRegs*>(
        &eeHwReg32(dmaChannelChcrAddrs[channel % DmaChannelCount]));
}
// The channel whose CHCR lies at the guest address; DmaNoChannel for any other address.
u32 dmaChannelFromChcr(u32 addr);

// --------------------------------------------------------------------------------------
//  Controller registers
// --------------------------------------------------------------------------------------

namespace DmacCtrlBits {
static const u32 Dmae = 1u << 0;
static const u32 MfdShift = 2; // MFIFO drain: 0 none, 2 VIF1, 3 GIF
static const u32 StsShift = 4; // stall source: 1 SIF0, 2 SPR0, 3 IPU0
static const u32 StdShift = 6; // stall drain: 1 VIF1, 2 GIF, 3 SIF1
} // namespace DmacCtrlBits

enum DmacMfifoDrain : u32 { DmacMfifoNone = 0, DmacMfifoVif1 = 2, DmacMfifoGif = 3 };
enum DmacStallSource : u32 { DmacStallSif0 = 1, DmacStallSpr0 = 2, DmacStallIpu0 = 3 };
enum DmacStallDrain : u32 { DmacStallVif1 = 1, DmacStallGif = 2, DmacStallSif1 = 3 };

namespace DmacStatBits {
static const u32 Sis = 1u << 13;  // stall
static const u32 Meis = 1u << 14; // MFIFO empty
static const u32 Beis = 1u << 15; // bus error
static const u32 CimShift = 16;   // channel n's mask: bit 16 + n
static const u32 Sim = 1u << 29;
static const u32 Meim = 1u << 30;
} // namespace DmacStatBits

static __fi u32 dmacMfifoDrain() {
    return (eeHwReg32(EeHwAddr::DmacCtrl) >> DmacCtrlBits::MfdShift) & 3;
}
static __fi u32 dmacStallSource() {
    return (eeHwReg32(EeHwAddr::DmacCtrl) >> DmacCtrlBits::StsShift) & 3;
}
static __fi u32 dmacStallDrain() {
    return (eeHwReg32(EeHwAddr::DmacCtrl) >> DmacCtrlBits::StdShift) & 3;
}

// --------------------------------------------------------------------------------------
//  Tags
// --------------------------------------------------------------------------------------

enum DmaTagId : u32 {
    DmaTagRefe = 0, // SPR0 calls its id 0 "cnts"
    DmaTagCnt = 1,
    DmaTagNext = 2,
    DmaTagRef = 3,
    DmaTagRefs = 4,
    DmaTagCall = 5,
    DmaTagRet = 6,
    DmaTagEnd = 7,
};

// The 128-bit source-chain tag as it lies in guest memory (little-endian).
struct DmaTag {
    u32 word0; // bits 0-15 QWC, 26-27 PCE, 28-30 ID, 31 IRQ
    u32 addr;  // data or next-tag address; bit 31 selects the scratchpad
    u32 extra[2];

    u32 qwc() const { return word0 & 0xFFFF; }
    u32 id() const { return (word0 >> 28) & 7; }
    bool irq() const { return (word0 >> 31) != 0; }
};
static_assert(sizeof(DmaTag) == 16, "a tag is one quadword");

// Reads a tag from a host pointer that may not be aligned.
DmaTag dmaReadTag(const void* tag);

// Copies tag bits 16-31 into CHCR bits 16-31 and tag bits 0-15 into QWC's low half;
// CHCR bits 0-15 and QWC's upper half stay.
void dmaLoadTag(const void* tag, u32 channel);
// Null tag: "%s BUSERR" with the name, BEIS set (STR stays) and false. Else loads it.
bool dmaApplyTag(const void* tag, u32 channel, const char* name);
// Translates TADR for reading and loads the tag there; on failure the channel ends with
// a bus error (dmaGetAddr) and the result is null.
const u8* dmaFetchTag(u32 channel);

// The MADR/TADR step of a source-chain tag that needs no call stack, applied after the
// tag was loaded and MADR set to its ADDR. True when the chain ends after this block
// (refe, end). call and ret are left to dmaChainStep.
bool DmaChainTagStep(u32 channel, u32 id);

// What a call tag whose ADDR is 0 means: the GIF takes it as a cnt.
enum class DmaCallToZero { Call, AsCnt };
// The whole source-chain step with the call stack in ASR0/ASR1 and CHCR.ASP, for the
// channels that support call and ret. Same contract as DmaChainTagStep; the tag's QWC is
// the one just loaded.
bool dmaChainStep(u32 channel, u32 id, DmaCallToZero callToZero = DmaCallToZero::Call);

// --------------------------------------------------------------------------------------
//  Address translation
// --------------------------------------------------------------------------------------

// The host memory behind a channel address and how many quadwords from there lie in the
// same host area (to the end of RAM, of the scratchpad, of a 1 MB dummy area or of the
// page). A step moves at most `qwc` quadwords from `ptr` and translates again for the
// rest, so that no copy runs into the next area.
struct DmaHostSpan {
    u8* ptr; // null: the translation failed
    u32 qwc;
};

// The areas both translation forms reach. The scratchpad at (addr AND 0x3FF0).
DmaHostSpan dmaRamSpan(u32 physAddr); // physAddr below 32 MB
DmaHostSpan dmaScratchSpan(u32 addr);
// The 1 MB area handed out for unmapped addresses: one for reads, another for writes.
DmaHostSpan dmaDummySpan(bool forWrite);
// "*ORLIX*: DMA error: %8.8x" as an error.
void dmaReportAddressError(u32 addr);

// The channels' translation. On failure: "dmaGetAddr BUSERR", BEIS and the channel's CIS
// set, STR cleared, no interrupt test (the EE's event test sees BEIS).
DmaHostSpan dmaGetAddr(u32 addr, u32 channel, bool forWrite);
// The same translation without the failure's effects on a channel.
DmaHostSpan dmaTranslate(u32 addr, bool forWrite);

// --------------------------------------------------------------------------------------
//  Starts, steps and ends
// --------------------------------------------------------------------------------------

// Bit n: channel n's STR was written while the controller could not start it. Only bits
// 0-9 are ever set. Not part of the savestate: dmacRebuildPendingMask restores it.
extern u16 DmaPendingMask;
static __fi bool DmaPendingMaskClear() {
    return DmaPendingMask == 0;
}

// Channel n's start operation: reads the channel's registers, already stored. Null for a
// channel number out of range.
typedef void (*DmaStartFn)();
DmaStartFn dmaChannelStartOp(u32 channel);

// Runs the start when DMAE is set and DMAC_ENABLER bits 16-23 are clear; false otherwise.
bool dmacRunIfEnabled(DmaStartFn start);
// The CHCR write rule of channel n with its start operation.
void dmaWriteChcr(u32 channel, u32 value, DmaStartFn start);
// Starts the held-back channels whose STR is still set, in channel order, while the
// controller can start them.
void dmacStartPendingChannels();
// After a savestate is loaded (the register block and the event state both in place):
// every channel with STR set and no event pending while the controller is off is held.
void dmacRebuildPendingMask();
// Machine reset: no start is held.
void dmacReset();

// A DMA event delay: `cycles`, or 8 with the EETimingHack game fix (read at each call).
s32 dmaEventDelay(s32 cycles);
// Schedules a channel's step `cycles` ahead (dmaEventDelay). With developer logging on,
// an event still pending is noted as "***** EE > Twice-thrown int on IRQ %d".
void dmaScheduleEvent(u32 bit, s32 cycles);

// A channel's own end: STR cleared, its CIS set, the interrupt tested when CIM is set.
void dmaEndChannel(u32 channel);
// A bus error's end: STR cleared, BEIS and CIS set; the event test sees BEIS.
void dmaEndChannelBusError(u32 channel);

// --------------------------------------------------------------------------------------
//  Stall control
// --------------------------------------------------------------------------------------

// The stall source's progress: DMAC_STADR bits 0-30 = addr, bit 31 kept.
void dmacSetStallAddress(u32 addr);
// Whether a drain must stall before a refs block that ends at madr + 16 * qwc: the end
// passes DMAC_STADR bits 0-30 (VIF1 stalls at an equal end too, the GIF only beyond it).
bool dmaRefsBlockStalls(u32 madr, u32 qwc, bool stallAtEqualEnd);
// The drain's stall: TADR back on the refs tag, QWC 0, SIS set, the interrupt tested when
// SIM is set. The retry reads the same tag again.
void dmaStallDrain(u32 channel);

// --------------------------------------------------------------------------------------
//  MFIFO ring (SPR0 writes it, VIF1 or the GIF drains it)
// --------------------------------------------------------------------------------------

// (addr AND DMAC_RBSR AND 0x7FFFFFFF) + (DMAC_RBOR AND 0x7FFFFFFF).
u32 mfifoWrapAddr(u32 addr);
// Whether addr lies inside the ring: (addr AND NOT RBSR) equals RBOR (bits 0-30).
bool mfifoInRing(u32 addr);
// The quadwords a drain may read at addr before it reaches SPR0's MADR; 0: empty.
u32 mfifoQwcAvailable(u32 addr);
