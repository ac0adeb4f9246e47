#pragma once

// The IOP's DMA controller: channel registers in IopHwRegBlock, the start rule of a CHCR
// write, the completion interrupt (DICR / DICR2 with I_STAT bit 3), and the transfers of
// the SPU2, ordering-table and DEV9 channels. The SIF channels run the SIF loop; the
// CD-ROM and SIO2 channels start their units' transfers.

#include "Utilities/Dependencies.h"

#include "PluginApi.h"

namespace IopDmaAddr {
static const u32 Dpcr = 0x1F8010F0;
static const u32 Dicr = 0x1F8010F4;
static const u32 Dpcr2 = 0x1F801570;
static const u32 Dicr2 = 0x1F801574;
} // namespace IopDmaAddr

// Channel c's register block (MADR +0, BCR +4, CHCR +8, TADR +0xc).
__fi u32 iopDmaChannelBase(u32 c) {
    return c < 7 ? 0x1F801080 + 0x10 * c : 0x1F801500 + 0x10 * (c - 7);
}

// The completion interrupt of channel n (0-6) and of channel n + 7. The caller clears
// CHCR bit 24 first.
void iopDmaEndIrq(u32 n);
void iopDma2EndIrq(u32 n);

// A CHCR write of channel c has been stored: starts the channel when CHCR bit 24 and its
// DPCR / DPCR2 enable bit are set.
void iopDmaChcrWritten(u32 c);

void iopDmaSpuStart(u32 madr, u32 bcr, u32 chcr);
void iopDmaSpu2Start(u32 madr, u32 bcr, u32 chcr);
void iopDmaOtcStart(u32 madr, u32 bcr, u32 chcr);
void iopDmaDev9Start(u32 madr, u32 bcr, u32 chcr);

// Handed to the SPU2 plugin at open: it calls them when a DMA4 / DMA7 transfer has ended.
void VOXA_CALLBACK spu2Dma4EndCallback();
void VOXA_CALLBACK spu2Dma7EndCallback();
