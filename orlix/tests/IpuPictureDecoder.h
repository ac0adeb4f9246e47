#pragma once

// A guest's decoder of whole I, P and B pictures over the IPU, as a program on the console
// runs it: the IPU parses every macroblock header (VDEC for the address increment, the
// macroblock type and the motion codes, FDEC for the fixed-length fields) and decodes the
// blocks (BDEC, RAW16 output); the program itself forms the motion vectors, does the
// motion compensation and adds the residual. The register page and FIFO windows must be
// mapped (MapHwPagesWithIpu).

#include "IpuMpegStream.h"

#include <cstdlib>
#include <functional>
#include <string>

namespace IpuMpeg {

struct Frame {
    u32 width = 0, height = 0;
    std::vector<u8> plane[3]; // Y, Cb, Cr
    Frame() = default;
    Frame(u32 w, u32 h) : width(w), height(h) {
        plane[0].assign(size_t(w) * h, 0);
        plane[1].assign(size_t(w / 2) * (h / 2), 0);
        plane[2].assign(size_t(w / 2) * (h / 2), 0);
    }
    u32 Width(int c) const { return c ? width / 2 : width; }
    u32 Height(int c) const { return c ? height / 2 : height; }
};

class PictureDecoder {
public:
    // `perStep` quadwords are fed per resume (1 checks resumption at every point).
    explicit PictureDecoder(size_t perStep = 8) : perStep(perStep) {}

    // Decodes the stream's pictures in stream order and returns them in display order;
    // empty with `error` set when the IPU did not take the stream as a decoder expects.
    std::vector<Frame> DecodeAll(const std::vector<u8>& bytes, const Stream& st) {
        std::vector<Frame> shown;
        Frame refs[2]; // forward and backward references; refs[1] is the newest
        bool held = false;
        for (size_t n = 0; n < st.pictures.size() && error.empty(); n++) {
            const Picture& p = st.pictures[n];
            if (p.type < 1 || p.type > 3 || p.structure != 3 || p.concealment || p.fullPel) {
                error = "picture " + std::to_string(n) + ": a coding this decoder does not take";
                break;
            }
            // Interlaced sequences code a height of whole macroblock pairs.
            Frame cur((st.width + 15) & ~15u, (st.height + (st.progressive ? 15 : 31)) &
                                                  ~(st.progressive ? 15u : 31u));
            guest.LoadMatrices(p);
            forward = p.type == 3 ? &refs[0] : &refs[1];
            backward = &refs[1];
            for (const auto& slice : p.slices)
                DecodeSlice(p, bytes, slice, cur);
            if (macroblocks != (cur.width / 16) * (cur.height / 16) && error.empty())
                error = "picture " + std::to_string(n) + ": " + std::to_string(macroblocks) +
                        " macroblocks";
            macroblocks = 0;
            if (p.type == 3) {
                shown.push_back(std::move(cur));
                continue;
            }
            if (held) shown.push_back(refs[1]);
            refs[0] = std::move(refs[1]);
            refs[1] = std::move(cur);
            held = true;
            if (substituteReference) substituteReference(n, refs[1]);
        }
        if (held) shown.push_back(refs[1]);
        if (!error.empty()) shown.clear();
        return shown;
    }

    std::string error;
    // When set, called with each I or P picture (by its index in stream order) before it
    // predicts others: a test may put another decoder's picture in its place.
    std::function<void(size_t, Frame&)> substituteReference;
    // Macroblocks by kind over the whole stream, to show what a stream exercised.
    size_t intra = 0, coded = 0, predictedOnly = 0, skipped = 0, fieldMotion = 0,
           fieldDct = 0, bidirectional = 0;

private:
    struct Prediction {
        u32 directions = 0; // IpuMbForward | IpuMbBackward
        u32 motionType = 2; // 2 frame, 1 field
        int mv[2][2][2] = {}; // [direction][vector][horizontal, vertical]
        int fieldSelect[2][2] = {};
    };

    void Fail(const std::string& what) {
        if (error.empty()) error = what;
    }

    // One command with the bits owed from the last fixed-length read skipped first; the
    // value of IPU_CMD after it.
    u32 Command(u32 word, std::vector<u128>* out = nullptr) {
        if (!guest.RunCommand(word | skip, *slice, fed, perStep, out))
            Fail("a command never ended");
        skip = 0;
        return VtlbRead32(EeHwAddr::IpuCmd);
    }
    u32 Vdec(u32 table) { return Command(0x30000000 | table << 26); }
    // The next n bits (n <= 32) by FDEC; they are skipped by the next command.
    u32 Bits(u32 n) {
        const u32 w = Command(0x40000000);
        skip = n;
        return n ? w >> (32 - n) : 0;
    }

    int MotionComponent(u32 fCode, int predictor) {
        if (fCode < 1 || fCode > 9) {
            Fail("f_code " + std::to_string(fCode));
            return 0;
        }
        const u32 r = Vdec(2);
        const int code = static_cast<s16>(r & 0xFFFF);
        const u32 rSize = fCode - 1, f = 1u << rSize;
        int delta = code;
        if (f != 1 && code != 0) {
            delta = int((std::abs(code) - 1) * f + Bits(rSize) + 1);
            if (code < 0) delta = -delta;
        }
        int v = predictor + delta;
        const int low = -16 * int(f), high = 16 * int(f) - 1, range = 32 * int(f);
        if (v < low) v += range;
        if (v > high) v -= range;
        return v;
    }

    // The vectors of direction `s`, from and into the predictors.
    void MotionVectors(const Picture& p, u32 s, Prediction& pred) {
        const u32* f = p.fCode[s];
        if (pred.motionType == 2) {
            for (int t = 0; t < 2; t++)
                pmv[0][s][t] = pmv[1][s][t] = pred.mv[s][0][t] =
                    MotionComponent(f[t], pmv[0][s][t]);
            return;
        }
        for (int r = 0; r < 2; r++) {
            pred.fieldSelect[s][r] = static_cast<int>(Bits(1));
            pmv[r][s][0] = pred.mv[s][r][0] = MotionComponent(f[0], pmv[r][s][0]);
            pred.mv[s][r][1] = MotionComponent(f[1], pmv[r][s][1] >> 1);
            pmv[r][s][1] = pred.mv[s][r][1] * 2;
        }
    }

    // A bw x bh block at (bx, by) of a plane's rows `parity`, `parity` + step, ...,
    // displaced by the half-sample vector (vx, vy); the picture's edge samples repeat.
    static void PredictBlock(const Frame& ref, int c, int step, int parity, int bx, int by,
                             int bw, int bh, int vx, int vy, u8* dst, int pitch) {
        const int w = int(ref.Width(c)), rows = int(ref.Height(c)) / step;
        const u8* plane = ref.plane[c].data();
        auto at = [&](int x, int y) {
            x = std::clamp(x, 0, w - 1);
            y = std::clamp(y, 0, rows - 1);
            return int(plane[size_t(y * step + parity) * w + x]);
        };
        const int hx = vx & 1, hy = vy & 1;
        for (int y = 0; y < bh; y++)
            for (int x = 0; x < bw; x++) {
                const int sx = bx + x + (vx >> 1), sy = by + y + (vy >> 1);
                const int sum = at(sx, sy) + at(sx + hx, sy) + at(sx, sy + hy) +
                                at(sx + hx, sy + hy);
                dst[y * pitch + x] = static_cast<u8>((sum + 2) >> 2);
            }
    }

    // The macroblock's prediction, 256 Y then 64 Cb and 64 Cr samples.
    void Predict(const Prediction& pred, u32 mbx, u32 mby, u8* out) const {
        u8 dir[2][384];
        int made = 0;
        for (u32 s = 0; s < 2; s++) {
            if (!(pred.directions & (s ? IpuMbBackward : IpuMbForward))) continue;
            const Frame& ref = *(s ? backward : forward);
            u8* d = dir[made++];
            if (pred.motionType == 2) {
                const int vx = pred.mv[s][0][0], vy = pred.mv[s][0][1];
                PredictBlock(ref, 0, 1, 0, mbx * 16, mby * 16, 16, 16, vx, vy, d, 16);
                for (int c = 1; c < 3; c++)
                    PredictBlock(ref, c, 1, 0, mbx * 8, mby * 8, 8, 8, vx / 2, vy / 2,
                                 d + 256 + (c - 1) * 64, 8);
                continue;
            }
            for (int field = 0; field < 2; field++) {
                const int vx = pred.mv[s][field][0], vy = pred.mv[s][field][1];
                const int from = pred.fieldSelect[s][field];
                PredictBlock(ref, 0, 2, from, mbx * 16, mby * 8, 16, 8, vx, vy, d + field * 16,
                             32);
                for (int c = 1; c < 3; c++)
                    PredictBlock(ref, c, 2, from, mbx * 8, mby * 4, 8, 4, vx / 2, vy / 2,
                                 d + 256 + (c - 1) * 64 + field * 8, 16);
            }
        }
        for (int i = 0; i < 384; i++)
            out[i] = made == 2 ? u8((dir[0][i] + dir[1][i] + 1) >> 1) : dir[0][i];
    }

    // The samples into the picture: prediction plus residual, or the residual alone.
    static void Place(Frame& cur, u32 mbx, u32 mby, const u8* pred, const s16* residual) {
        for (int c = 0; c < 3; c++) {
            const int size = c ? 8 : 16, base = c ? 256 + (c - 1) * 64 : 0;
            const u32 w = cur.Width(c);
            for (int y = 0; y < size; y++)
                for (int x = 0; x < size; x++) {
                    const int i = base + y * size + x;
                    const int v = (pred ? pred[i] : 0) + (residual ? residual[i] : 0);
                    cur.plane[c][size_t(mby * size + y) * w + mbx * size + x] =
                        static_cast<u8>(std::clamp(v, 0, 255));
                }
        }
    }

    // BDEC for one macroblock; its 48 quadwords of RAW16 output.
    bool Bdec(bool intraBlock, bool resetDc, bool dct, u32 qsc, s16* samples) {
        std::vector<u128> out;
        Command(0x20000000 | (intraBlock ? 1u << 27 : 0) | (resetDc ? 1u << 26 : 0) |
                    (dct ? 1u << 25 : 0) | qsc << 16,
                &out);
        if (out.size() != 48) {
            Fail("BDEC gave " + std::to_string(out.size()) + " quadwords");
            return false;
        }
        std::memcpy(samples, out.data(), 768);
        return true;
    }

    void DecodeSlice(const Picture& p, const std::vector<u8>& bytes,
                     std::pair<size_t, size_t> where, Frame& cur) {
        const std::vector<u128> q = SliceQuadwords(bytes, where);
        slice = &q;
        fed = 0;
        skip = 0;
        VtlbWrite32(EeHwAddr::IpuCmd, 0); // BCLR
        eeHwReg32(EeHwAddr::IpuCtrl) = p.ctrl;
        const u32 mbw = cur.width / 16;
        const u32 header = Bits(6);
        u32 qsc = header >> 1;
        if (header & 1) Fail("slice extra information");
        std::memset(pmv, 0, sizeof(pmv));
        bool resetDc = true;
        Prediction last;
        s64 address = -1;
        for (u32 guard = 0; guard < 10000 && error.empty(); guard++) {
            u32 increment = 0;
            for (;;) {
                const u32 r = Vdec(0);
                if (r == 0 || !error.empty()) return; // the slice's end
                const u32 code = r & 0xFFFF;
                if (code == 0x23) {
                    increment += 33;
                } else if (code != 0x22) { // not stuffing
                    increment += code;
                    break;
                }
            }
            const s64 row = bytes[where.first + 3] - 1;
            const s64 at = address < 0 ? row * mbw + increment - 1 : address + increment;
            if (at >= s64(mbw) * (cur.height / 16)) return Fail("macroblock past the picture");
            for (s64 a = address + 1; address >= 0 && a < at; a++) {
                // Skipped: P repeats the forward reference, B the last macroblock's prediction.
                if (p.type == 3 && !last.directions) return Fail("a skip after intra in B");
                Prediction none;
                none.directions = IpuMbForward;
                if (p.type == 2) std::memset(pmv, 0, sizeof(pmv));
                u8 pred[384];
                Predict(p.type == 2 ? none : last, u32(a % mbw), u32(a / mbw), pred);
                Place(cur, u32(a % mbw), u32(a / mbw), pred, nullptr);
                resetDc = true;
                skipped++;
                macroblocks++;
            }
            address = at;
            const u32 mbx = u32(at % mbw), mby = u32(at / mbw);
            const u32 modes = Vdec(1) & 0x1F;
            if (modes == 0) return Fail("invalid macroblock type");
            const bool intraMb = modes & IpuMbIntra, pattern = modes & IpuMbPattern;
            Prediction pred;
            pred.directions = modes & (IpuMbForward | IpuMbBackward);
            bool dct = false;
            if (!p.framePredFrameDct) {
                if (pred.directions) pred.motionType = Bits(2);
                if (intraMb || pattern) dct = Bits(1);
            }
            if (pred.motionType != 1 && pred.motionType != 2)
                return Fail("motion type " + std::to_string(pred.motionType));
            if (modes & IpuMbQuant) qsc = Bits(5);
            s16 samples[384];
            macroblocks++;
            fieldDct += dct;
            if (intraMb) {
                std::memset(pmv, 0, sizeof(pmv));
                if (!Bdec(true, resetDc, dct, qsc, samples)) return;
                Place(cur, mbx, mby, nullptr, samples);
                resetDc = false;
                intra++;
                continue;
            }
            resetDc = true;
            if (p.type == 2 && !pred.directions) {
                std::memset(pmv, 0, sizeof(pmv)); // no motion: the zero vector forward
                pred.directions = IpuMbForward;
            } else {
                for (u32 s = 0; s < 2; s++)
                    if (pred.directions & (s ? IpuMbBackward : IpuMbForward))
                        MotionVectors(p, s, pred);
            }
            fieldMotion += pred.motionType == 1;
            bidirectional += pred.directions == (IpuMbForward | IpuMbBackward);
            u8 prediction[384];
            Predict(pred, mbx, mby, prediction);
            if (pattern) {
                if (!Bdec(false, false, dct, qsc, samples)) return;
                coded++;
            } else {
                predictedOnly++;
            }
            Place(cur, mbx, mby, prediction, pattern ? samples : nullptr);
            last = pred;
        }
    }

    GuestDecoder guest;
    size_t perStep;
    const std::vector<u128>* slice = nullptr;
    size_t fed = 0;
    u32 skip = 0;
    int pmv[2][2][2] = {}; // [vector][direction][horizontal, vertical]
    const Frame* forward = nullptr;
    const Frame* backward = nullptr;
    u32 macroblocks = 0;
};

} // namespace IpuMpeg
