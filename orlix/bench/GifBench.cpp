// Quadwords per second through the GIFtag walk into the GS ring (the ring thread is not
// started; the ring is emptied whenever it runs low), by tag format, beside memcpy of the
// same bytes into the ring: the ratio is the walk's own cost. The XGKICK rows do the same
// from VU1 data memory through the kick (its packet reserve, walk and commit).

#include "Gif.h"
#include "Mtgs.h"
#include "VuExec.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

enum Format { PackedPlain, PackedAd, Reglist, Image };

// One packet of `qwc` quadwords (the tag included) in the given format.
std::vector<u8> Packet(Format format, u32 qwc) {
    std::vector<u8> p(16 * size_t(qwc), 0x5A);
    const u32 data = qwc - 1;
    u64 lo = 1u << 15; // EOP
    u64 regs = 0;
    switch (format) {
    case PackedPlain: // one register per loop
        lo |= data;
        regs = 0x1;
        lo |= u64(1) << 60;
        break;
    case PackedAd: // one A+D register per loop; the data aim at an inert register
        lo |= data;
        regs = 0xE;
        lo |= u64(1) << 60;
        for (u32 i = 1; i < qwc; ++i)
            p[16 * i + 8] = 0x3F;
        break;
    case Reglist: // two registers per quadword
        lo |= data;
        lo |= (u64(1) << 58) | (u64(2) << 60);
        regs = 0x21;
        break;
    case Image:
        lo |= data;
        lo |= u64(2) << 58;
        break;
    }
    std::memcpy(p.data(), &lo, 8);
    std::memcpy(p.data() + 8, &regs, 8);
    return p;
}

void MakeRoom(MtgsThread& gs, u32 units) {
    if (gs.FreeUnits() < units + 16) gs.ResetRing();
}

void BM_Walk(benchmark::State& state, Format format) {
    const u32 qwc = u32(state.range(0)) + 1;
    const std::vector<u8> packet = Packet(format, qwc);
    MtgsThread& gs = GetMtgs();
    for (auto _ : state) {
        MakeRoom(gs, qwc + 1);
        gifPath3Transfer(packet.data(), qwc);
        gifPath3HandBack();
    }
    state.SetItemsProcessed(state.iterations() * qwc);
    state.SetBytesProcessed(state.iterations() * qwc * 16);
}

void BM_Memcpy(benchmark::State& state) {
    const u32 qwc = u32(state.range(0)) + 1;
    const std::vector<u8> packet = Packet(Image, qwc);
    MtgsThread& gs = GetMtgs();
    for (auto _ : state) {
        MakeRoom(gs, qwc + 1);
        gs.ReservePacket(RingCmd_GifPath3, qwc);
        const u32 pos = gs.PacketCursor();
        const u32 first = std::min(qwc, GsRingUnits - pos);
        std::memcpy(&GsRingBuffer[pos], packet.data(), 16 * size_t(first));
        std::memcpy(&GsRingBuffer[0], packet.data() + 16 * first, 16 * size_t(qwc - first));
        gs.SetPacketCursor(pos + qwc);
        gs.CommitPacket();
    }
    state.SetItemsProcessed(state.iterations() * qwc);
    state.SetBytesProcessed(state.iterations() * qwc * 16);
}

// A packet of `qwc` quadwords in all (1 to 1023) kicked from VU1 address 0.
void BM_Xgkick(benchmark::State& state, Format format) {
    const u32 qwc = u32(state.range(0));
    std::vector<u8> vuData(16 * 1024, 0);
    const std::vector<u8> packet = Packet(format, qwc);
    std::memcpy(vuData.data(), packet.data(), packet.size());
    u8* const savedMem = vuRegs[1].DataMem;
    vuRegs[1].DataMem = vuData.data();
    MtgsThread& gs = GetMtgs();
    for (auto _ : state) {
        MakeRoom(gs, 1024 + 1); // the kick reserves a whole memory's worth
        vu1XgkickTransfer(0);
    }
    vuRegs[1].DataMem = savedMem;
    state.SetItemsProcessed(state.iterations() * qwc);
    state.SetBytesProcessed(state.iterations() * qwc * 16);
}

// memcpy of the same quadwords from VU1 memory into a ring packet, for the ratio.
void BM_XgkickMemcpy(benchmark::State& state) {
    const u32 qwc = u32(state.range(0));
    const std::vector<u8> packet = Packet(Image, qwc);
    MtgsThread& gs = GetMtgs();
    for (auto _ : state) {
        MakeRoom(gs, 1024 + 1);
        gs.ReservePacket(RingCmd_GifPath1, 1024);
        const u32 pos = gs.PacketCursor();
        const u32 first = std::min(qwc, GsRingUnits - pos);
        std::memcpy(&GsRingBuffer[pos], packet.data(), 16 * size_t(first));
        std::memcpy(&GsRingBuffer[0], packet.data() + 16 * first, 16 * size_t(qwc - first));
        gs.SetPacketCursor((pos + qwc) & GsRingMask);
        gs.CommitPacket();
    }
    state.SetItemsProcessed(state.iterations() * qwc);
    state.SetBytesProcessed(state.iterations() * qwc * 16);
}

// Data quadwords after the tag: 1 to 4096.
#define GIF_SIZES ->RangeMultiplier(8)->Range(1, 4096)
BENCHMARK_CAPTURE(BM_Walk, packed, PackedPlain) GIF_SIZES;
BENCHMARK_CAPTURE(BM_Walk, packed_ad, PackedAd) GIF_SIZES;
BENCHMARK_CAPTURE(BM_Walk, reglist, Reglist) GIF_SIZES;
BENCHMARK_CAPTURE(BM_Walk, image, Image) GIF_SIZES;
BENCHMARK(BM_Memcpy) GIF_SIZES;
// Quadwords kicked, the tag included: 1 to 1023.
#define XGKICK_SIZES ->RangeMultiplier(8)->Range(1, 1023)
BENCHMARK_CAPTURE(BM_Xgkick, packed, PackedPlain) XGKICK_SIZES;
BENCHMARK_CAPTURE(BM_Xgkick, image, Image) XGKICK_SIZES;
BENCHMARK(BM_XgkickMemcpy) XGKICK_SIZES;

} // namespace
BENCHMARK_MAIN();
