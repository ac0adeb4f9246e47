#pragma once

// The scratchpad stage's expected results, computed from the guest program's own recipe
// (its source words, its chains and its ring) in plain C++: see guest/ee_stage_spr.s.

#include "Workload.h"

#include <cstring>
#include <vector>

namespace SprStage {

const u32 Window = Workload::WindowSpr;
const u32 ResultOffset = 0x400;
const u32 ResultBytes = 0x500;

// DMAC_STAT bits the stage records: CIS2 (GIF), CIS8 (fromSPR), CIS9 (toSPR), MEIS, BEIS.
const u32 Cis2 = 1u << 2, Cis8 = 1u << 8, Cis9 = 1u << 9, Meis = 1u << 14, Beis = 1u << 15;

// The window's first 0x300 bytes as the guest fills them: an LCG, then three chain tags.
inline std::vector<u8> SourceBytes() {
    std::vector<u32> w(0x300 / 4);
    u32 x = 0x5350520A;
    for (u32& v : w) {
        x = x * 1664525u + 1013904223u;
        v = x;
    }
    const u32 tags[][3] = {{0x100, 0x10000003, 0},              // cnt 3
                           {0x140, 0x30000002, Window + 0x200}, // ref 2
                           {0x150, 0x70000001, 0}};             // end 1
    for (const auto& t : tags) {
        w[t[0] / 4] = t[1];
        w[t[0] / 4 + 1] = t[2];
    }
    std::vector<u8> b(0x300);
    std::memcpy(b.data(), w.data(), b.size());
    return b;
}

// The GIF's source chain as the stage writes it into the ring: 20 quadwords.
inline std::vector<u8> GifChain() {
    const u32 words[20][4] = {
        {0x10000005, 0, 0, 0},
        {0x00008004, 0x10000000, 0xE, 0},
        {0, 0x00010000, 0x50, 0},
        {0, 0, 0x51, 0},
        {8, 8, 0x52, 0},
        {0, 0, 0x53, 0},
        {0x10000009, 0, 0, 0},
        {0x00008008, 0x08000000, 0, 0},
        {},
        {},
        {},
        {},
        {},
        {},
        {},
        {},
        {0x10000001, 0, 0, 0},
        {0x00008008, 0x08000000, 0, 0},
        {0x30000008, Window + 0x280, 0, 0},
        {0x70000000, 0, 0, 0},
    };
    std::vector<u8> b(sizeof(words));
    std::memcpy(b.data(), words, sizeof(words));
    const std::vector<u8> src = SourceBytes();
    std::memcpy(&b[8 * 16], &src[0x200], 8 * 16);
    return b;
}

// What the GIF sends to the GS over PATH3: the three packets without their DMA tags, the
// last one's data from RAM.
inline std::vector<u8> Path3Bytes() {
    const std::vector<u8> chain = GifChain();
    std::vector<u8> out(chain.begin() + 16, chain.begin() + 6 * 16);
    out.insert(out.end(), chain.begin() + 7 * 16, chain.begin() + 16 * 16);
    out.insert(out.end(), chain.begin() + 17 * 16, chain.begin() + 18 * 16);
    const std::vector<u8> src = SourceBytes();
    out.insert(out.end(), src.begin() + 0x280, src.begin() + 0x300);
    return out;
}

// The result block [Window + ResultOffset, + ResultBytes). `damaged`: the toSPR chain's
// tag read failed, so its part of the scratchpad kept the zeros the stage wrote there.
inline std::vector<u8> ExpectedResult(bool damaged) {
    const std::vector<u8> src = SourceBytes();
    u8 scratch[0xE0] = {};
    std::memcpy(scratch, &src[0], 0x80);
    if (!damaged) {
        std::memcpy(scratch + 0x80, &src[0x110], 0x30);
        std::memcpy(scratch + 0xB0, &src[0x200], 0x20);
        std::memcpy(scratch + 0xD0, &src[0x160], 0x10);
    }
    for (u32 i = 0; i < sizeof(scratch); i += 4) {
        u32 v;
        std::memcpy(&v, scratch + i, 4);
        v ^= 0xA5A5A5A5u;
        std::memcpy(scratch + i, &v, 4);
    }
    std::vector<u8> r(ResultBytes, 0);
    u8* block = r.data() - ResultOffset; // indexed by window offset
    std::memcpy(block + 0x400, scratch, 0xE0);
    std::memcpy(block + 0x500, scratch + 0x80, 0x20);
    std::memcpy(block + 0x540, scratch + 0xA0, 0x30);
    // TTE: each tag quadword as it lies in memory, before its block.
    const u32 tte[][2] = {{0x100, 0x40}, {0x140, 0x10}, {0x200, 0x20}, {0x150, 0x20}};
    u32 at = 0x580;
    for (const auto& piece : tte) {
        std::memcpy(block + at, &src[piece[0]], piece[1]);
        at += piece[1];
    }
    // Interleave both ways: runs of 4 quadwords with 2 skipped, on the memory side only.
    for (u32 run = 0; run < 3; ++run) {
        const u32 n = run < 2 ? 0x40 : 0x20;
        std::memcpy(block + 0x620 + run * 0x60, &src[run * 0x60], n);
    }
    // The chain under TIE ends with the block of its tag with IRQ.
    std::memcpy(block + 0x710, scratch + 0xD0, 0x10);
    // The drain ends without a last MFIFO-empty signal: an end tag leaves TADR on itself,
    // so the ring never reads empty behind it.
    const u32 status[4] = {Cis9 | (damaged ? Beis : 0), Cis8, 4, Cis2 | Cis8};
    std::memcpy(block + 0x700, status, sizeof(status));
    // The ring holds quadwords 16-19 at its start, 4-15 after them.
    const std::vector<u8> chain = GifChain();
    std::memcpy(block + 0x800, &chain[16 * 16], 4 * 16);
    std::memcpy(block + 0x840, &chain[4 * 16], 12 * 16);
    return r;
}

inline std::vector<u8> Expected(const Workload::Inputs&) {
    return ExpectedResult(false);
}
inline std::vector<u8> ExpectedDamaged(const Workload::Inputs&) {
    return ExpectedResult(true);
}
inline Workload::GsPaths Gs(const Workload::Inputs&) {
    Workload::GsPaths p;
    p.path[2] = Path3Bytes();
    return p;
}

inline Workload::Stage Stage() {
    return {"spr", Window, ResultOffset, ResultBytes, nullptr, Expected, Gs};
}

// The toSPR chain's tag address is a bus error: the tag read's log line, BEIS, and the
// rest of the stage (and of the workload) as without the chain's data.
inline Workload::Variant Damaged() {
    return {"spr", "spr", "SPR1 Tag BUSERR", ExpectedDamaged};
}

} // namespace SprStage
