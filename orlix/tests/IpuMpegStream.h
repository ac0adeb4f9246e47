#pragma once

// A guest's MPEG decoder over the IPU, for the stream tests and the benchmark: the
// sequence, picture and slice headers are parsed here, and each slice is decoded by IDEC or
// macroblock by macroblock by VDEC, FDEC and BDEC through the register page and the FIFO
// windows (which the caller maps).

#include "Hw.h"
#include "HwHandlers.h"
#include "HwRegs.h"
#include "R5900.h"
#include "Ipu.h"
#include "Vtlb.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace IpuMpeg {

// The EE's sixteen hardware pages mapped alone at guest 0x10000000, the registers and the
// event state cleared, and the IPU connected to the pages and reset.
inline void MapHwPagesWithIpu() {
    VtlbInit();
    for (u32 page = 0; page < HwPageCount; ++page) {
        const HwPageReads r = hwPageReads(page, false);
        const HwPageWrites w = hwPageWrites(page);
        const VtlbHandler id = VtlbRegisterNewHandler(r.r8, r.r16, r.r32, r.r64, r.r128, w.w8,
                                                      w.w16, w.w32, w.w64, w.w128);
        VtlbMapHandler(id, EeHwAddr::Base + page * VtlbPageSize, VtlbPageSize);
    }
    VtlbVMap(0, 0, VtlbPhysSpace);
    std::memset(&eeHwRegs, 0, sizeof(eeHwRegs));
    std::memset(&eeRegs, 0, sizeof(eeRegs));
    ipuResetAll();
    ipu.codedBlockPattern = 0;
}

const u8 DefaultIntraMatrix[64] = {8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37,
                                   19, 22, 26, 27, 29, 34, 34, 38, 22, 22, 26, 27, 29, 34, 37, 40,
                                   22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32, 35, 40, 48, 58,
                                   26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};
const u8 Zigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                       12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                       35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                       58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
const u8 Alternate[64] = {0,  8,  16, 24, 1, 9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49,
                          41, 33, 26, 18, 3, 11, 4,  12, 19, 27, 34, 42, 50, 58, 35, 43,
                          51, 59, 20, 28, 5, 13, 6,  14, 21, 29, 36, 44, 52, 60, 37, 45,
                          53, 61, 22, 30, 7, 15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63};

struct BitReader {
    const u8* data;
    size_t size;
    size_t bit = 0;
    u32 Get(u32 n) {
        u32 v = 0;
        for (u32 i = 0; i < n; i++, bit++) {
            const size_t byte = bit >> 3;
            v = v << 1 | (byte < size ? (data[byte] >> (7 - (bit & 7))) & 1 : 0);
        }
        return v;
    }
};

struct Picture {
    u32 type = 0;
    u32 ctrl = 0; // IPU_CTRL bits for the picture
    bool framePredFrameDct = true;
    u32 temporalReference = 0;
    u32 fCode[2][2] = {{15, 15}, {15, 15}}; // [forward, backward][horizontal, vertical]
    u32 structure = 3;                      // frame picture
    bool concealment = false, fullPel = false;
    u8 intraMatrix[64];                            // natural order
    u8 nonIntraMatrix[64];                         // natural order
    std::vector<std::pair<size_t, size_t>> slices; // [start code, next start code)
};

struct Stream {
    u32 width = 0, height = 0;
    bool progressive = true; // an interlaced sequence codes its height in pairs of rows
    std::vector<Picture> pictures;
};

size_t NextStartCode(const std::vector<u8>& s, size_t from) {
    for (size_t i = from; i + 3 < s.size(); i++)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) return i;
    return s.size();
}

Stream Parse(const std::vector<u8>& s, bool mpeg1) {
    Stream st;
    u8 matrix[64], nonIntra[64];
    std::memcpy(matrix, DefaultIntraMatrix, 64);
    std::memset(nonIntra, 16, 64);
    auto loadMatrix = [](BitReader& r, u8* m) {
        if (r.Get(1))
            for (int i = 0; i < 64; i++)
                m[Zigzag[i]] = static_cast<u8>(r.Get(8));
    };
    for (size_t at = NextStartCode(s, 0); at < s.size();) {
        const size_t next = NextStartCode(s, at + 4);
        const u8 code = s[at + 3];
        BitReader r{s.data() + at + 4, next - at - 4};
        if (code == 0xB3) {
            st.width = r.Get(12);
            st.height = r.Get(12);
            r.Get(4 + 4 + 18 + 1 + 10 + 1);
            std::memcpy(matrix, DefaultIntraMatrix, 64);
            std::memset(nonIntra, 16, 64);
            loadMatrix(r, matrix);
            loadMatrix(r, nonIntra);
        } else if (code == 0x00) {
            Picture p;
            p.temporalReference = r.Get(10);
            p.type = r.Get(3);
            r.Get(16); // vbv delay
            for (u32 dir = 0; dir < 2 && p.type >= 2u + dir && p.type <= 3; dir++) {
                p.fullPel |= r.Get(1);
                p.fCode[dir][0] = p.fCode[dir][1] = r.Get(3);
            }
            p.ctrl = (p.type << 24) | (mpeg1 ? 1u << 23 : 0);
            std::memcpy(p.intraMatrix, matrix, 64);
            std::memcpy(p.nonIntraMatrix, nonIntra, 64);
            st.pictures.push_back(p);
        } else if (code == 0xB5 && st.pictures.empty() && r.Get(4) == 1) {
            r.Get(8); // profile and level
            st.progressive = r.Get(1);
        } else if (code == 0xB5 && !st.pictures.empty()) {
            Picture& p = st.pictures.back();
            const u32 id = r.Get(4);
            if (id == 8) {
                for (auto& dir : p.fCode)
                    for (u32& f : dir)
                        f = r.Get(4);
                const u32 idp = r.Get(2);
                p.structure = r.Get(2);
                r.Get(1); // top field first
                p.framePredFrameDct = r.Get(1);
                p.concealment = r.Get(1);
                const u32 qst = r.Get(1), ivf = r.Get(1), as = r.Get(1);
                p.ctrl |= idp << 16 | as << 20 | ivf << 21 | qst << 22;
            } else if (id == 3) { // quantiser matrices from this picture on
                loadMatrix(r, matrix);
                loadMatrix(r, nonIntra);
                std::memcpy(p.intraMatrix, matrix, 64);
                std::memcpy(p.nonIntraMatrix, nonIntra, 64);
            }
        } else if (code >= 1 && code <= 0xAF && !st.pictures.empty()) {
            st.pictures.back().slices.push_back({at, next});
        }
        at = next;
    }
    return st;
}

// The slice's bytes after its start code, up to and with the next start code, in quadwords.
std::vector<u128> SliceQuadwords(const std::vector<u8>& s, std::pair<size_t, size_t> slice) {
    std::vector<u8> bytes(s.begin() + slice.first + 4,
                          s.begin() + std::min(slice.second + 4, s.size()));
    bytes.resize((bytes.size() + 15) / 16 * 16 + 32, 0);
    std::vector<u128> q(bytes.size() / 16);
    std::memcpy(q.data(), bytes.data(), bytes.size());
    return q;
}

// Writes quadwords through the input FIFO port while it takes them; returns the count.
inline size_t FeedPort(const std::vector<u128>& q, size_t from, size_t most) {
    size_t n = 0;
    while (from + n < q.size() && n < most && ipu.bits.IFC < 8) {
        VtlbWrite128(EeHwAddr::IpuFifo + 0x10, &q[from + n]);
        n++;
    }
    return n;
}

class GuestDecoder {
public:
    struct Slice {
        std::vector<std::vector<u8>> mb8; // each macroblock's Y, Cb, Cr
        size_t macroblocks = 0;           // decoded so far, mb8's size once the slice ends
        u32 firstColumn = 0;
        bool ended = true;       // every command ended
        bool extraInfo = false;  // the slice header had extra information
        size_t outQuadwords = 0; // the output's size, of every BDEC summed
        std::vector<u128> out;   // the output itself
        u32 stopWord = 0;        // IPU_TOP after the slice
        bool startCode = false;  // SCD after the slice
    };

    // Feeds `perStep` quadwords per resume and drains the output until the command ends;
    // false when it never ends. With `decoded`, each IDEC macroblock's samples (Mb8) are kept
    // there as its result starts to leave: a result of `perMacroblock` quadwords (more than
    // the output FIFO holds) is still leaving while the IPU holds that macroblock.
    bool RunCommand(u32 word, const std::vector<u128>& s, size_t& fed, size_t perStep,
                    std::vector<u128>* out, Slice* decoded = nullptr, size_t perMacroblock = 0) {
        VtlbWrite32(EeHwAddr::IpuCmd, word);
        // Quadwords until the next macroblock's result starts: counted down rather than
        // taken as a remainder of the output's size, whose division per quadword would
        // cost the benchmarks that drive this loop more than the IPU's read does.
        size_t toNextMacroblock = 0;
        for (size_t steps = 0; steps < 100000; steps++) {
            fed += FeedPort(s, fed, perStep);
            // The count once per fill, as a guest reads OFC: no read below refills the FIFO.
            for (u32 n = ipuOutFifoCount(); n != 0; n = ipuOutFifoCount()) {
                for (; n != 0; n--) {
                    if (decoded && toNextMacroblock-- == 0) {
                        std::memcpy(NextMacroblock(*decoded), &ipu.dec.Mb8, sizeof(ipu.dec.Mb8));
                        toNextMacroblock = perMacroblock - 1;
                    }
                    u128 q;
                    VtlbRead128(EeHwAddr::IpuFifo, &q);
                    if (out) out->push_back(q);
                }
            }
            if (!(VtlbRead32(EeHwAddr::IpuCtrl) & IpuCtrlBusy) && !ipuOutFifoCount()) return true;
        }
        return false;
    }

    void LoadMatrix(const Picture& p) { LoadMatrix(p, p.intraMatrix, false); }
    // Both matrices, for pictures with non-intra macroblocks.
    void LoadMatrices(const Picture& p) {
        LoadMatrix(p, p.intraMatrix, false);
        LoadMatrix(p, p.nonIntraMatrix, true);
    }
    // The matrix in scan order (W is taken at the scan index) by SETIQ.
    void LoadMatrix(const Picture& p, const u8* natural, bool nonIntra) {
        u8 bytes[16 * 6] = {};
        const bool alternate = p.ctrl & (1u << 20);
        for (int i = 0; i < 64; i++)
            bytes[i] = natural[(alternate ? Alternate : Zigzag)[i]];
        matrixQuadwords.resize(6);
        std::memcpy(matrixQuadwords.data(), bytes, sizeof(bytes));
        VtlbWrite32(EeHwAddr::IpuCmd, 0);
        size_t fed = 0;
        RunCommand(0x50000000 | (nonIntra ? 1u << 27 : 0), matrixQuadwords, fed, 8, nullptr);
    }

    // One slice by IDEC, each macroblock's samples in `mb8` and its colours in `out`.
    Slice IdecSlice(const Picture& p, const std::vector<u128>& s, size_t perStep) {
        Slice r;
        IdecSlice(p, s, perStep, r);
        return r;
    }
    // The same into `r`, whose buffers are reused, so a benchmark's loop allocates nothing
    // once they have grown to a slice's size.
    void IdecSlice(const Picture& p, const std::vector<u128>& s, size_t perStep, Slice& r) {
        Restart(r);
        SliceStart(p);
        size_t fed = 0;
        // The slice header: quantiser scale code and extra bit, skipped by the next command.
        r.ended &= RunCommand(0x40000000, s, fed, perStep, nullptr);
        const u32 header = VtlbRead32(EeHwAddr::IpuCmd);
        const u32 qsc = header >> 27;
        r.extraInfo = (header >> 26) & 1;
        r.ended &= RunCommand(0x30000006, s, fed, perStep, nullptr); // the first increment
        r.firstColumn = (VtlbRead32(EeHwAddr::IpuCmd) & 0xFFFF) - 1;
        const u32 dtd = p.framePredFrameDct ? 0 : 1u << 24;
        const size_t perMacroblock = (idecFlags & (1u << 27)) ? 32 : 64; // RGB16 or RGB32
        r.ended &= RunCommand(0x10000000 | dtd | idecFlags | qsc << 16, s, fed, perStep, &r.out,
                              keepSamples ? &r : nullptr, perMacroblock);
        r.outQuadwords = r.out.size();
        if (!keepSamples) r.macroblocks = r.outQuadwords / perMacroblock;
        SliceEnd(r);
    }

    // The same slice macroblock by macroblock.
    Slice BdecSlice(const Picture& p, const std::vector<u128>& s, size_t perStep) {
        Slice r;
        BdecSlice(p, s, perStep, r);
        return r;
    }
    // The same into `r`, whose buffers are reused.
    void BdecSlice(const Picture& p, const std::vector<u128>& s, size_t perStep, Slice& r) {
        Restart(r);
        SliceStart(p);
        size_t fed = 0;
        r.ended &= RunCommand(0x40000000, s, fed, perStep, nullptr);
        u32 qsc = VtlbRead32(EeHwAddr::IpuCmd) >> 27;
        u32 skip = 6;
        for (bool first = true; r.ended && r.macroblocks < 10000; first = false) {
            r.ended &= RunCommand(0x30000000 | skip, s, fed, perStep, nullptr); // increment
            if (first) r.firstColumn = (VtlbRead32(EeHwAddr::IpuCmd) & 0xFFFF) - 1;
            r.ended &= RunCommand(0x34000000, s, fed, perStep, nullptr); // macroblock type
            const u32 modes = VtlbRead32(EeHwAddr::IpuCmd);
            r.ended &= RunCommand(0x40000000, s, fed, perStep, nullptr);
            const u32 next = VtlbRead32(EeHwAddr::IpuCmd);
            bool fieldDct = false;
            skip = 0;
            if (!p.framePredFrameDct) {
                fieldDct = next >> 31;
                skip = 1;
            }
            if (modes & IpuMbQuant) {
                qsc = (next >> (27 - skip)) & 31;
                skip += 5;
            }
            r.out.clear();
            r.ended &= RunCommand(0x28000000 | (fieldDct ? 1u << 25 : 0) | (first ? 1u << 26 : 0) |
                                      qsc << 16 | skip,
                                  s, fed, perStep, &r.out);
            skip = 0;
            r.outQuadwords += r.out.size();
            if (keepSamples) {
                // RAW16's samples as bytes; a short output leaves the rest zero.
                u8* mb8 = NextMacroblock(r);
                u16 raw[384] = {};
                if (!r.out.empty()) // an empty vector's data() may be null, even for 0 bytes
                    std::memcpy(raw, r.out.data(), 16 * std::min<size_t>(r.out.size(), 48));
                for (size_t i = 0; i < 384; i++)
                    mb8[i] = static_cast<u8>(raw[i]);
            } else {
                r.macroblocks++;
            }
            if (VtlbRead32(EeHwAddr::IpuCtrl) & IpuCtrlScd) break;
        }
        r.out.clear();
        SliceEnd(r);
    }

    // SGN, DTE and OFM (bits 25-27) for IDEC's command word.
    u32 idecFlags = 0;
    // IDEC keeps each macroblock's samples in `mb8` (a look inside the IPU that no game
    // has) and BDEC its RAW16 output narrowed to bytes, both for the tests to compare. A
    // driver that runs as a game does (the benchmarks) clears it: it takes only the output,
    // and counts the macroblocks.
    bool keepSamples = true;

private:
    void SliceStart(const Picture& p) {
        VtlbWrite32(EeHwAddr::IpuCmd, 0);
        eeHwReg32(EeHwAddr::IpuCtrl) = p.ctrl;
    }
    // Clears `r` for the next slice and keeps its buffers.
    static void Restart(Slice& r) {
        r.macroblocks = 0;
        r.firstColumn = 0;
        r.ended = true;
        r.extraInfo = false;
        r.outQuadwords = 0;
        r.out.clear();
        r.stopWord = 0;
        r.startCode = false;
    }
    // The next macroblock's 384 samples, in a buffer kept from an earlier slice if there is
    // one; the caller writes all of them.
    static u8* NextMacroblock(Slice& r) {
        static_assert(sizeof(ipu.dec.Mb8) == 384, "a macroblock's buffer holds Mb8 whole");
        if (r.macroblocks == r.mb8.size()) r.mb8.emplace_back(384);
        return r.mb8[r.macroblocks++].data();
    }
    static void SliceEnd(Slice& r) {
        // A shorter slice than the last one that used `r` drops the buffers it did not use.
        r.mb8.resize(r.macroblocks);
        r.stopWord = VtlbRead32(EeHwAddr::IpuTop);
        r.startCode = VtlbRead32(EeHwAddr::IpuCtrl) & IpuCtrlScd;
    }
    std::vector<u128> matrixQuadwords; // SETIQ's input, kept between pictures
};

} // namespace IpuMpeg
