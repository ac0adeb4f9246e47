// Names of the EE hardware registers for traces and logs: an exact table of the named
// registers and, for every other address of the register pages, the reserved area or FIFO
// window holding it. Pure: reads no state.

#include "HwHandlers.h"

#include <algorithm>
#include <iterator>

namespace {

// A run of evenly spaced registers: names[i] belongs to the address base + i * stride. The run has
// no stored length; the closing null is its only end mark, and leaving it out would send the
// search past the array.
struct RegBlock {
    u32 base;
    u32 stride;
    const char* const* names; // null-terminated; a name of "" leaves its slot unnamed
};

struct NamedReg {
    u32 addr;
    const char* name;
};

// Registers 0x10 apart from a base.
const char* const Rcnt0[] = {"RCNT0_COUNT", "RCNT0_MODE", "RCNT0_TARGET", "RCNT0_HOLD", nullptr};
const char* const Rcnt1[] = {"RCNT1_COUNT", "RCNT1_MODE", "RCNT1_TARGET", "RCNT1_HOLD", nullptr};
// Without a hold register the list ends at three names, so 0x10001030 is reported as
// "RCNT2_reserved".
const char* const Rcnt2[] = {"RCNT2_COUNT", "RCNT2_MODE", "RCNT2_TARGET", nullptr};
const char* const Rcnt3[] = {"RCNT3_COUNT", "RCNT3_MODE", "RCNT3_TARGET", nullptr};
const char* const Ipu[] = {"IPU_CMD", "IPU_CTRL", "IPU_BP", "IPU_TOP", nullptr};
// The empty fourth name keeps the later ones in step: GIF_TAG0 is entry 4 and so 0x10003040, while
// 0x10003030 falls back to "GIF_reserved".
const char* const Gif[] = {"GIF_CTRL", "GIF_MODE", "GIF_STAT", "",          "GIF_TAG0",  "GIF_TAG1",
                           "GIF_TAG2", "GIF_TAG3", "GIF_CNT",  "GIF_P3CNT", "GIF_P3TAG", nullptr};
// Entries 10 to 12 are blank where VIF1 has BASE, OFST and TOPS, which keeps VIF0_ITOP at
// 0x100038D0.
const char* const Vif0[] = {"VIF0_STAT",  "VIF0_FBRST", "VIF0_ERR", "VIF0_MARK",
                            "VIF0_CYCLE", "VIF0_MODE",  "VIF0_NUM", "VIF0_MASK",
                            "VIF0_CODE",  "VIF0_ITOPS", "",         "",
                            "",           "VIF0_ITOP",  "VIF0_TOP", nullptr};
const char* const Vif0RowCol[] = {"VIF0_ROW0", "VIF0_ROW1", "VIF0_ROW2", "VIF0_ROW3", "VIF0_COL0",
                                  "VIF0_COL1", "VIF0_COL2", "VIF0_COL3", nullptr};
// Ends at entry 14, so 0x10003CF0, the word kept for the path 3 mask flag, is named
// "VIF1_reserved".
const char* const Vif1[] = {"VIF1_STAT",  "VIF1_FBRST", "VIF1_ERR",  "VIF1_MARK",
                            "VIF1_CYCLE", "VIF1_MODE",  "VIF1_NUM",  "VIF1_MASK",
                            "VIF1_CODE",  "VIF1_ITOPS", "VIF1_BASE", "VIF1_OFST",
                            "VIF1_TOPS",  "VIF1_ITOP",  "VIF1_TOP",  nullptr};
const char* const Vif1RowCol[] = {"VIF1_ROW0", "VIF1_ROW1", "VIF1_ROW2", "VIF1_ROW3", "VIF1_COL0",
                                  "VIF1_COL1", "VIF1_COL2", "VIF1_COL3", nullptr};
const char* const Vif0Dma[] = {"VIF0_CHCR", "VIF0_MADR", "VIF0_QWC", "VIF0_TADR",
                               "VIF0_ASR0", "VIF0_ASR1", nullptr};
const char* const Vif1Dma[] = {"VIF1_CHCR", "VIF1_MADR", "VIF1_QWC", "VIF1_TADR",
                               "VIF1_ASR0", "VIF1_ASR1", nullptr};
const char* const GifDma[] = {"GIF_CHCR", "GIF_MADR", "GIF_QWC", "GIF_TADR",
                              "GIF_ASR0", "GIF_ASR1", nullptr};
const char* const Ipu0Dma[] = {"fromIPU_CHCR", "fromIPU_MADR", "fromIPU_QWC", "fromIPU_TADR",
                               nullptr};
const char* const Ipu1Dma[] = {"toIPU_CHCR", "toIPU_MADR", "toIPU_QWC", "toIPU_TADR", nullptr};
const char* const Sif0Dma[] = {"SIF0_CHCR", "SIF0_MADR", "SIF0_QWC", nullptr};
const char* const Sif1Dma[] = {"SIF1_CHCR", "SIF1_MADR", "SIF1_QWC", "SIF1_TADR", nullptr};
const char* const Sif2Dma[] = {"SIF2_CHCR", "SIF2_MADR", "SIF2_QWC", nullptr};
// The SADR register of both scratchpad channels lies at offset 0x80, away from this run, and is
// therefore listed among the single registers.
const char* const Spr0Dma[] = {"fromSPR_CHCR", "fromSPR_MADR", "fromSPR_QWC", nullptr};
const char* const Spr1Dma[] = {"toSPR_CHCR", "toSPR_MADR", "toSPR_QWC", "toSPR_TADR", nullptr};
const char* const Dmac[] = {"DMAC_CTRL", "DMAC_STAT", "DMAC_PCR",   "DMAC_SQWC",
                            "DMAC_RBSR", "DMAC_RBOR", "DMAC_STADR", nullptr};
const char* const Intc[] = {"INTC_STAT", "INTC_MASK", nullptr};
const char* const Sio[] = {"SIO_LCR", "SIO_LSR", "SIO_IER", "SIO_ISR", "SIO_FCR", nullptr};
const char* const Sbus[] = {"SBUS_F200", "SBUS_F210", "SBUS_F220", "SBUS_F230",
                            "SBUS_F240", "SBUS_F250", "SBUS_F260", nullptr};

// The first block whose list covers an address decides its name, so a list must not grow into the
// next block's base. VIF0's fifteen entries end at 0x100038E0, just below the ROW registers at
// 0x10003900.
const RegBlock Blocks[] = {
    {0x10000000, 0x10, Rcnt0},      {0x10000800, 0x10, Rcnt1},      {0x10001000, 0x10, Rcnt2},
    {0x10001800, 0x10, Rcnt3},      {0x10002000, 0x10, Ipu},        {0x10003000, 0x10, Gif},
    {0x10003800, 0x10, Vif0},       {0x10003900, 0x10, Vif0RowCol}, {0x10003C00, 0x10, Vif1},
    {0x10003D00, 0x10, Vif1RowCol}, {0x10008000, 0x10, Vif0Dma},    {0x10009000, 0x10, Vif1Dma},
    {0x1000A000, 0x10, GifDma},     {0x1000B000, 0x10, Ipu0Dma},    {0x1000B400, 0x10, Ipu1Dma},
    {0x1000C000, 0x10, Sif0Dma},    {0x1000C400, 0x10, Sif1Dma},    {0x1000C800, 0x10, Sif2Dma},
    {0x1000D000, 0x10, Spr0Dma},    {0x1000D400, 0x10, Spr1Dma},    {0x1000E000, 0x10, Dmac},
    {0x1000F000, 0x10, Intc},       {0x1000F100, 0x10, Sio},        {0x1000F200, 0x10, Sbus},
};

// Registers at their own offsets.
const NamedReg Singles[] = {
    {0x1000D080, "fromSPR_SADR"}, {0x1000D480, "toSPR_SADR"},   {0x1000F150, "SIO_BGR"},
    {0x1000F180, "SIO_TXFIFO"},   {0x1000F1C0, "SIO_RXFIFO"},   {0x1000F430, "MCH_RICM"},
    {0x1000F440, "MCH_DRD"},      {0x1000F520, "DMAC_ENABLER"}, {0x1000F590, "DMAC_ENABLEW"},
};

// A range begins right after the previous entry's last address, so changing one end also moves the
// start of the next range.
struct NamedRange {
    u32 last; // inclusive; ranges are in address order from 0x10000000
    const char* name;
};

// The binary search needs these in ascending order. The final end must not be below the upper
// limit tested in hwRegName, or the search could return the end iterator, which is then
// dereferenced.
const NamedRange Ranges[] = {
    {0x100007FF, "RCNT0_reserved"},   {0x10000FFF, "RCNT1_reserved"},
    {0x100017FF, "RCNT2_reserved"},   {0x10001FFF, "RCNT3_reserved"},
    {0x10002FFF, "IPU_reserved"},     {0x100037FF, "GIF_reserved"},
    {0x10003BFF, "VIF0_reserved"},    {0x10003FFF, "VIF1_reserved"},
    {0x10004FFF, "VIF0_FIFO"},        {0x10005FFF, "VIF1_FIFO"},
    {0x10006FFF, "GIF_FIFO"},         {0x10007FFF, nullptr}, // IPU FIFOs: by address bit 4
    {0x10008FFF, "VIF0dma_reserved"}, {0x10009FFF, "VIF1dma_reserved"},
    {0x1000AFFF, "GIFdma_reserved"},  {0x1000B3FF, "fromIPU_reserved"},
    {0x1000BFFF, "toIPU_reserved"},   {0x1000C3FF, "SIF0dma_reserved"},
    {0x1000C7FF, "SIF1dma_reserved"}, {0x1000CFFF, "SIF2dma_reserved"},
    {0x1000D3FF, "fromSPR_reserved"}, {0x1000DFFF, "toSPR_reserved"},
    {0x1000EFFF, "DMAC_reserved"},    {0x1000F0FF, "INTC_reserved"},
    {0x1000F1FF, "SIO_reserved"},     {0x1000F3FF, "SBUS_reserved"},
    {0x1000F4FF, "MCH_reserved"},     {0x1000F5FF, "DMACext_reserved"},
};

const char* ExactName(u32 addr) {
    for (const NamedReg& reg : Singles)
        if (reg.addr == addr) return reg.name;
    for (const RegBlock& block : Blocks) {
        // The comparison comes first because the unsigned subtraction would wrap for an address
        // below the base. An address between two slots, such as 0x10001004, has no exact name.
        if (addr < block.base || (addr - block.base) % block.stride != 0) continue;
        const u32 index = (addr - block.base) / block.stride;
        // Walking the list doubles as the bounds check, since the index may lie far beyond it. For
        // 0x10001020 the RCNT0 block gives index 0x102 and runs out of names, RCNT1 gives 0x82 and
        // does too, then RCNT2 gives 2, RCNT2_TARGET. A blank name ends the whole search with
        // null, and the caller turns to the ranges.
        for (u32 i = 0; block.names[i]; ++i)
            if (i == index) return *block.names[i] ? block.names[i] : nullptr;
    }
    return nullptr;
}

} // namespace

const char* hwRegName(u32 addr) {
    // These limits match the span of the range table, so the search below finds an entry for every
    // address that passes.
    if (addr < 0x10000000 || addr > 0x1000F5FF) return nullptr;
    if (const char* name = ExactName(addr)) return name;
    // Finds the first range whose last address is not below the given one: 0x10003030 lies past
    // 0x10002FFF and within 0x100037FF, giving "GIF_reserved".
    const NamedRange* range =
        std::lower_bound(std::begin(Ranges), std::end(Ranges), addr,
                         [](const NamedRange& r, u32 a) { return r.last < a; });
    if (range->name) return range->name;
    // Reached only for the IPU FIFO page, the one range with a null name. Bit 4 picks the side as
    // in the FIFO handlers: 0x10007010 is the input, 0x10007000 the output.
    return (addr & 0x10) ? "IPUin_FIFO" : "IPUout_FIFO";
}

bool hwRegIsTraced(u32 addr) {
    // Covers counter 0 alone; counters 1 to 3, from 0x10000800 on, are still traced.
    if (addr >= 0x10000000 && addr <= 0x100007FF) return false;
    if (addr == 0x1000F000 || addr == 0x1000F010) return false;
    // Excludes the whole SBUS area, its unnamed addresses included. Everything not ruled out
    // counts as traced, even an address outside the register pages, for which hwRegName gives
    // null.
    return !(addr >= 0x1000F200 && addr <= 0x1000F3FF);
}
