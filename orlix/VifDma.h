#pragma once

// The VIFs' data paths: VIF1's DIRECT and DIRECTHL (GIF packets over PATH2), the VIF0 and
// VIF1 DMA channels (channels 0 and 1, one block or one tag per scheduled event), VIF1's
// drain of the MFIFO ring, and the FIFO windows through which the EE stores quadwords into
// VIF0, VIF1 and the GIF directly and reads GS download data back from VIF1.
//
// Thread use: core thread only. The GS ring and the GS plugin's download entries are the
// hand-offs to the GS ring thread.

#include "Vif.h"

// DIRECT words gathered until a whole quadword can go to the GIF. VIF1 alone; a VIF reset
// (FBRST.RST) keeps it, a machine reset and a savestate load empty it; it is not saved.
struct VifDirectPartial {
    alignas(16) u32 words[4];
    u32 count; // 0-3 between calls
};
extern VifDirectPartial vifDirectPartial;
void vif1DirectPartialClear();

// The table operation of 0x50 (DIRECT) and 0x51 (DIRECTHL).
u32 vif1CmdDirect(int pass, const u32* data);

// A tag's upper half as the VIF receives it with CHCR.TTE: {0, 0, word 2, word 3}.
extern u32 vifTteBuffer[2][4];
extern u32 vif1MfifoTteBuffer[4];

void vif0DmaStart();
void vif1DmaStart();
void vif0DmaEvent();
void vif1DmaEvent();
bool vif0DmaMoveData();
bool vif1DmaMoveData();
void vif1DownloadToMemory();
// Whether a waiting VIF1 may go on now; when not, event `event` (1 or 10) was rescheduled.
bool vif1GifPathAvailable(u32 event);

void vif1MfifoEvent();
// Events 0, 1 and 10 as the EE's event test runs them: a step that leaves for the core
// thread leaves its event due again.
void vif0ScheduledEvent();
void vif1ScheduledEvent();
void vif1MfifoScheduledEvent();
// count > 0: SPR0 wrote count quadwords into the ring (returns the drain's delay, 0 when it
// was not woken); 0: reads the next tag from the ring and returns the quadwords available.
u32 vif1MfifoReadTag(u32 count);
void vif1MfifoTransfer();

void vif0FifoPush(const u128* qw);
void vif1FifoPush(const u128* qw);
void ReadFIFO_VIF1(u128* qw);
void gifFifoPush(const u128* qw);

// The data paths' state at a machine reset: partial DIRECT words, error reports.
void vifDmaReset();
