// Quadwords per second through the VIF channels' steps: a VIF1 chain of cnt blocks of 64
// quadwords, each a DIRECT of IMAGE data, into the GS ring (the ring thread is not started;
// the ring is emptied whenever it runs low), beside memcpy of the same bytes into the ring;
// a VIF0 chain of NOP-padded blocks beside memcpy of the same bytes; and the cost of one
// quadword stored into the VIF1 and GIF FIFO ports. The ratios are what to read.

#include "Dmac.h"
#include "Gif.h"
#include "Gs.h"
#include "HwRegs.h"
#include "MemoryTypes.h"
#include "Mtgs.h"
#include "Vif.h"
#include "VifDma.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

const u32 BlockQw = 64;
const u32 Blocks = 16;
const u32 ChainAt = 0x10000;

u32 Code(u32 cmd, u32 num = 0, u32 imm = 0) {
    return (cmd << 24) | (num << 16) | imm;
}

// EE RAM for the channels' address translation: a host block in place of the reserve.
struct BenchRam {
    BenchRam() : bytes(EeMemSize::MainRam + EeMemSize::Scratch) {
        saved = GuestMemory.eeMem;
        GuestMemory.eeMem = bytes.data();
    }
    ~BenchRam() { GuestMemory.eeMem = saved; }
    u8* At(u32 addr) { return bytes.data() + addr; }
    std::vector<u8> bytes;
    u8* saved;
};

void PutTag(u8* at, u32 qwc, u32 id) {
    const u32 words[4] = {qwc | (id << 28), 0, 0, 0};
    std::memcpy(at, words, 16);
}

// Blocks cnt tags of BlockQw quadwords each built by `fill`, then an end tag.
template <typename Fill> void BuildChain(BenchRam& ram, Fill fill) {
    u32 at = ChainAt;
    for (u32 b = 0; b < Blocks; ++b) {
        PutTag(ram.At(at), BlockQw, DmaTagCnt);
        fill(ram.At(at + 16));
        at += 16 * (BlockQw + 1);
    }
    PutTag(ram.At(at), 0, DmaTagEnd);
}

void ResetMachine() {
    std::memset(&eeHwRegs, 0, sizeof(eeHwRegs));
    eeHwReg32(EeHwAddr::DmacCtrl) = DmacCtrlBits::Dmae;
    vif0ResetState();
    vif1ResetState();
    gifPathResetAll();
    GifPathStatus = 0x555;
    GsSignalPending = false;
}

void MakeRoom(MtgsThread& gs, u32 units) {
    if (gs.FreeUnits() < units + 16) gs.ResetRing();
}

// One run of channel `unit`'s chain from its start to its end, event by event.
void RunChain(u32 unit) {
    DmaChannelRegs& ch = dmaChannel(unit);
    ch.tadr = ChainAt;
    ch.qwc = 0;
    ch.chcr = (1u << DmaChcr::ModeShift) | DmaChcr::Dir | DmaChcr::Str;
    MtgsThread& gs = GetMtgs();
    if (unit) {
        vif1DmaStart();
        while (ch.str()) {
            MakeRoom(gs, BlockQw + 1);
            vif1DmaEvent();
        }
    } else {
        vif0DmaStart();
        while (ch.str())
            vif0DmaEvent();
    }
}

// A block of DIRECT: the VIFcode's quadword, then a GIF packet of IMAGE data.
void DirectBlock(u8* at) {
    const u32 code[4] = {0, 0, 0, Code(VifCmd::Direct, 0, BlockQw - 1)};
    std::memcpy(at, code, 16);
    const u64 tag = (BlockQw - 2) | (1u << 15) | (u64(2) << 58);
    std::memset(at + 16, 0x5A, 16 * (BlockQw - 1));
    std::memcpy(at + 16, &tag, 8);
    std::memset(at + 24, 0, 8);
}

void BM_Vif1DirectChain(benchmark::State& state) {
    BenchRam ram;
    ResetMachine();
    BuildChain(ram, DirectBlock);
    for (auto _ : state)
        RunChain(1);
    state.SetItemsProcessed(state.iterations() * Blocks * BlockQw);
    state.SetBytesProcessed(state.iterations() * Blocks * BlockQw * 16);
}

void BM_MemcpyIntoRing(benchmark::State& state) {
    std::vector<u8> block(16 * BlockQw, 0x5A);
    MtgsThread& gs = GetMtgs();
    for (auto _ : state) {
        for (u32 b = 0; b < Blocks; ++b) {
            MakeRoom(gs, BlockQw + 1);
            gs.ReservePacket(RingCmd_GifPath2, BlockQw);
            const u32 pos = gs.PacketCursor();
            const u32 first = std::min(BlockQw, GsRingUnits - pos);
            std::memcpy(&GsRingBuffer[pos], block.data(), 16 * size_t(first));
            std::memcpy(&GsRingBuffer[0], block.data() + 16 * first, 16 * size_t(BlockQw - first));
            gs.SetPacketCursor(pos + BlockQw);
            gs.CommitPacket();
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Blocks * BlockQw);
    state.SetBytesProcessed(state.iterations() * Blocks * BlockQw * 16);
}

void BM_Vif0NopChain(benchmark::State& state) {
    BenchRam ram;
    ResetMachine();
    BuildChain(ram, [](u8* at) { std::memset(at, 0, 16 * BlockQw); });
    for (auto _ : state)
        RunChain(0);
    state.SetItemsProcessed(state.iterations() * Blocks * BlockQw);
    state.SetBytesProcessed(state.iterations() * Blocks * BlockQw * 16);
}

void BM_MemcpyBlocks(benchmark::State& state) {
    std::vector<u8> src(16 * BlockQw * Blocks, 0), dst(src.size());
    for (auto _ : state) {
        for (u32 b = 0; b < Blocks; ++b)
            std::memcpy(&dst[16 * BlockQw * b], &src[16 * BlockQw * b], 16 * BlockQw);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Blocks * BlockQw);
    state.SetBytesProcessed(state.iterations() * Blocks * BlockQw * 16);
}

void BM_Vif1FifoPush(benchmark::State& state) {
    ResetMachine();
    const u128 nops = {};
    for (auto _ : state)
        vif1FifoPush(&nops);
    state.SetItemsProcessed(state.iterations());
}

void BM_GifFifoPush(benchmark::State& state) {
    ResetMachine();
    MtgsThread& gs = GetMtgs();
    // One long IMAGE packet: every store after the tag is one data quadword.
    u128 tag = {};
    tag.lo = 0x7FFF | (u64(2) << 58);
    const u128 data = u128::From64(0x5A5A5A5A5A5A5A5Aull);
    u32 left = 0;
    for (auto _ : state) {
        MakeRoom(gs, 2);
        if (left == 0) {
            gifFifoPush(&tag);
            left = 0x7FFF;
        } else {
            gifFifoPush(&data);
            --left;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_Vif1DirectChain);
BENCHMARK(BM_MemcpyIntoRing);
BENCHMARK(BM_Vif0NopChain);
BENCHMARK(BM_MemcpyBlocks);
BENCHMARK(BM_Vif1FifoPush);
BENCHMARK(BM_GifFifoPush);
BENCHMARK_MAIN();
