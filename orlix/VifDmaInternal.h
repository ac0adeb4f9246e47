#pragma once

// What the VIF data-path sources share: STAT's FQC and VPS rules and the GIF's release
// after a PATH2 packet.

#include "Vif.h"

#include <algorithm>

// STAT.FQC: the quadwords the VIF's FIFO holds (bits 24-28).
static __fi void vifSetFqc(u32 unit, u32 n) {
    u32& stat = vifRegs(unit).stat;
    stat = (stat & ~(0x1Fu << VifStat::FqcShift)) | ((n & 0x1F) << VifStat::FqcShift);
}
// Toward a VIF the FIFO shows the channel's quadwords, at most 8 (VIF0) or 16 (VIF1).
void vifSetFqcFromQwc(u32 unit);

// STAT.VPS after a block: idle when no VIFcode is in progress, waiting for data when one
// is and the channel has nothing left.
void vifUpdateVps(u32 unit);

// After PATH2's packet ended (status 3) its status becomes idle (5), and while PATH2
// still holds the GIF (APATH 2) the GIF is given back: OPH cleared unless GIF_STAT bit 12
// is set, APATH 0, and a queued PATH1 packet moves on.
void vifReleaseGifAfterDirect();
// The same release for PATH3 (APATH 3), used after a GIF FIFO quadword.
void gifReleaseAfterFifo();

// The FIFO ports' state at a machine reset.
void vifFifoReset();
