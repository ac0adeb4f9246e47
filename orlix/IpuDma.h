#pragma once

// The IPU's two DMA channels: IPU0 (channel 3) drains the output FIFO into memory, IPU1
// (channel 4) fills the input FIFO from memory in normal or source-chain mode. Both work
// in steps run as EE events 3 and 4 and keep the IPU command going after moving data. The
// starts live with the controller (Dmac.cpp), which sets IPU1's state and runs its step.
//
// Thread use: core thread only.

#include "Utilities/Dependencies.h"

#include <cstddef>

// IPU1's transfer status; saved byte for byte in "IPUdma".
struct Ipu1DmaStatus {
    u8 InProgress;   // the current block (QWC at MADR) still has data to move
    u8 TransferMode; // 0 normal, 1 source chain, 2 finished
    u8 NoMoreTags;   // no further tag is read after the current block
    u8 reserved0[10];
    u8 ChainTagId; // id of the chain tag whose block is being moved
    u16 reserved1;
    u32 NextTagAddr; // ADDR of the last next tag: TADR once its block is done
};
static_assert(offsetof(Ipu1DmaStatus, InProgress) == 0, "Ipu1DmaStatus layout");
static_assert(offsetof(Ipu1DmaStatus, TransferMode) == 1, "Ipu1DmaStatus layout");
static_assert(offsetof(Ipu1DmaStatus, NoMoreTags) == 2, "Ipu1DmaStatus layout");
static_assert(offsetof(Ipu1DmaStatus, ChainTagId) == 13, "Ipu1DmaStatus layout");
static_assert(offsetof(Ipu1DmaStatus, NextTagAddr) == 16, "Ipu1DmaStatus layout");
static_assert(sizeof(Ipu1DmaStatus) == 20, "the IPU1 status block is 20 bytes");

// Stalls IPU0 saw as the stall source, reported and cleared when IPU0 ends.
enum IpuDmaFlagBits : u32 {
    IpuDmaGifStall = 1u << 0,
    IpuDmaVifStall = 1u << 7,
    IpuDmaSifStall = 1u << 8,
};

extern u32 IpuDmaFlags;
extern Ipu1DmaStatus ipu1Dma;

// IPU1's delay while it is parked: data left, the input FIFO was full. The IPU's FIFO read
// wakes it.
static const s32 Ipu1DmaWaitingMark = 0x9999;

void ipu0DmaEvent();
void ipu0DmaTransfer();
// IPU1's step; the quadwords moved.
int ipu1DmaEvent();
// Event 4 come due: the channel's end, or its next step.
void ipu1DmaInterrupt();
// IPU1's transfer state at a start (stage 0 normal, 1 source chain), before its first step.
void ipu1SetTransfer(bool blockPending, u32 stage, bool endAfterBlock, u32 tagId);
void ipuDmaReset();
