#pragma once

// The SIF between the EE and the IOP. SIF0 carries data from IOP memory to EE memory (EE
// DMA channel 5 with IOP DMA channel 9), SIF1 from EE memory to IOP memory (EE channel 6
// with IOP channel 10); SIF2 (EE channel 7) carries nothing and ends at once. Each
// direction has a 128-word FIFO between its EE side and its IOP side. A side is started
// by its processor's DMA; each start runs the direction's transfer loop (the EE side's
// only once the IOP side is busy or has left SIF0 words in the FIFO), which steps both
// sides against the FIFO until neither can go on. Each side's end is reported later by an event on
// its own processor.
//
// The IOP's DMA reaches this through sif0IopStart / sif1IopStart; the IOP side steps the
// channel 9 and 10 registers in the IOP's register block and ends by an IOP event.
//
// Thread use: core thread only (the IOP runs there too), without locks.

#include "IopCore.h" // IopEventSif0, IopEventSif1
#include "Utilities/Dependencies.h"

#include <cstddef>

static const u32 SifFifoWords = 128;

// The FIFO ring of one direction. size is the number of words waiting; positions wrap
// at 128.
struct SifFifo {
    u32 data[SifFifoWords];
    s32 readPos;
    s32 writePos;
    s32 size;

    u32 freeWords() const { return SifFifoWords - static_cast<u32>(size); }
};

struct SifEeSide {
    bool end;   // the current block is the last
    bool busy;  // started and not yet ended
    u8 pad[2];  // always zero
    s32 cycles; // quadwords moved since the start: the end event's delay
};

struct SifIopSide {
    bool end;
    bool busy;
    u8 pad[2];
    s32 cycles;  // words moved / 4, summed per step: the IOP end event's delay
    s32 counter; // words left in the current block
    // The current IOP tag: word 0 the IOP address (bits 0-23) with bit 30 or 31 marking
    // the last block, word 1 the word count, words 2-3 (SIF0) the EE tag sent ahead.
    u32 data[4];
};

// One direction's whole state, saved as it lies in memory ("SIFdma").
struct SifChannelState {
    SifFifo fifo;
    SifEeSide ee;
    SifIopSide iop;
};
static_assert(sizeof(bool) == 1, "the flags are single bytes in the saved layout");
static_assert(offsetof(SifChannelState, fifo.data) == 0x000, "fifo.data offset");
static_assert(offsetof(SifChannelState, fifo.readPos) == 0x200, "fifo.readPos offset");
static_assert(offsetof(SifChannelState, fifo.writePos) == 0x204, "fifo.writePos offset");
static_assert(offsetof(SifChannelState, fifo.size) == 0x208, "fifo.size offset");
static_assert(offsetof(SifChannelState, ee.end) == 0x20C, "ee.end offset");
static_assert(offsetof(SifChannelState, ee.busy) == 0x20D, "ee.busy offset");
static_assert(offsetof(SifChannelState, ee.pad) == 0x20E, "ee padding offset");
static_assert(offsetof(SifChannelState, ee.cycles) == 0x210, "ee.cycles offset");
static_assert(offsetof(SifChannelState, iop.end) == 0x214, "iop.end offset");
static_assert(offsetof(SifChannelState, iop.busy) == 0x215, "iop.busy offset");
static_assert(offsetof(SifChannelState, iop.pad) == 0x216, "iop padding offset");
static_assert(offsetof(SifChannelState, iop.cycles) == 0x218, "iop.cycles offset");
static_assert(offsetof(SifChannelState, iop.counter) == 0x21C, "iop.counter offset");
static_assert(offsetof(SifChannelState, iop.data) == 0x220, "iop.data offset");
static_assert(sizeof(SifChannelState) == 560, "SifChannelState is 560 bytes");

extern SifChannelState Sif0State;
extern SifChannelState Sif1State;

// Move n words into or out of the ring, in at most two pieces. n larger than the free
// words (write) or the words waiting (read) moves nothing and gives false: the ring
// never holds more than 128 words nor gives out words it does not hold.
bool SifFifoWrite(SifFifo& fifo, const void* source, u32 n);
bool SifFifoRead(SifFifo& fifo, void* destination, u32 n);

// SBUS_F240 bits of the EE-side starts.
static const u32 SbusSif0Busy = 0x2000;
static const u32 SbusSif1Busy = 0x4000;

// The IOP side's starts, called by the IOP's DMA for its channels 9 and 10 (registers
// already stored): the side is busy, the cycle counts restart, the loop runs.
void sif0IopStart();
void sif1IopStart();

// The transfer loops: step both sides until a pass moves no word, reads no tag and ends
// no side. A chain may loop on its tags for ever (a next tag naming itself, IOP tags of 0
// words that are never last): a pass that has read SifTagsPerPass tags while the EE side
// is still busy stops there and goes on from the EE side's event, so the guest's CHCR
// store returns and the event test, pause and close get their turn.
static const u32 SifTagsPerPass = 256;
void sif0Transfer();
void sif1Transfer();

// One step of one side (the loops call them when the side may step); true when the step
// did something.
bool sif0IopStep();
bool sif0EeStep();
bool sif1EeStep();
bool sif1IopStep();
// The SIF1 EE side's next source-chain tag; true when it made progress.
bool ProcessEETag();

// The EE events of channels 5 and 6: a pass cut short at its tag bound goes on (the EE
// side still busy); otherwise CIS set, the interrupt tested, STR cleared.
void sif0DmaEvent();
void sif1DmaEvent();

// The EE side's start of SIF0 or SIF1 (registers already stored): the side is busy, and
// when the IOP side is there too the transfer runs; true when it ran.
bool sifEeStart(u32 sif);

// Both directions' state cleared (hardware reset).
void sifResetAll();
