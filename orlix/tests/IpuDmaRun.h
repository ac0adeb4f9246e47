#pragma once

// The IPU driven through its DMA channels as a guest drives it, on the real machine pieces
// (DmaTestSupport.h's machine): a slice laid out in EE RAM, IPU1 feeding it, the commands
// started by register writes, IPU0 draining the output into RAM, and only the real event
// test stepping. Shared by the DMA tests and the DMA benchmark.

#include "Dmac.h"
#include "Gs.h"
#include "Hw.h"
#include "HwRegs.h"
#include "Ipu.h"
#include "IpuCsc.h"
#include "IpuDma.h"
#include "IpuMpegStream.h"
#include "MemoryTypes.h"
#include "R5900.h"
#include "Vtlb.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace IpuDmaRun {

const u32 Ipu0Chcr = 0x1000B000, Ipu1Chcr = 0x1000B400;

inline u8* Ram(u32 addr = 0) {
    return GuestMemory.eeMem + EeMemOffset::MainRam + addr;
}
// A guest store through the real register page handlers.
inline void GuestWrite32(u32 paddr, u32 value) {
    VtlbWrite32(0xA0000000 | paddr, value);
}
inline bool IpuBusy() {
    return eeHwReg32(EeHwAddr::IpuCtrl) & IpuCtrlBusy;
}
inline DmaChannelRegs& Ipu0() {
    return dmaChannel(EeEventIpu0);
}
inline DmaChannelRegs& Ipu1() {
    return dmaChannel(EeEventIpu1);
}

// The IPU and its channels connected and reset, the GIF idle, the DMA controller on.
inline void Connect() {
    ipuResetAll();
    ipuDmaReset();
    GifPathStatus = 0x555;
    eeHwReg32(EeHwAddr::DmacCtrl) |= DmacCtrlBits::Dmae;
}

inline void WriteTag(u8* at, u32 qwc, u32 id, bool irq) {
    const u32 words[4] = {(qwc & 0xFFFF) | (id << 28) | (irq ? 0x80000000u : 0), 0, 0, ~0u};
    std::memcpy(at, words, 16);
}

// A command run as the FIFO ports run it: input pushed while the FIFO takes it, the
// command resumed, the output taken.
inline bool PortCommand(u32 word, const std::vector<u128>& in, size_t& fed,
                        std::vector<u128>* out) {
    GuestWrite32(EeHwAddr::IpuCmd, word);
    for (int steps = 0; steps < 100000; steps++) {
        const size_t most = std::min<size_t>(8, in.size() - fed);
        fed += ipuInFifoPush(int(most), in.data() + fed);
        if (IpuBusy()) ipuResumeCommand();
        while (ipuOutFifoCount()) {
            u128 q;
            ipuOutFifoPop(&q);
            if (out) out->push_back(q);
            if (IpuBusy()) ipuResumeCommand();
        }
        if (!IpuBusy() && !ipuOutFifoCount()) return true;
    }
    return false;
}

// Moves time to the event's due cycle and runs the real event test.
inline void RunDue(u32 bit) {
    eeRegs.cycle = eeRegs.sCycle[bit] + u32(eeRegs.eCycle[bit]);
    eeEventTest();
}

// Runs the due IPU events in time order until `done` or none is pending.
template <typename Done> bool RunEvents(Done done) {
    for (int steps = 0; steps < 100000; steps++) {
        if (done()) return true;
        const bool p0 = eeRegs.interrupt & (1u << EeEventIpu0);
        const bool p1 = eeRegs.interrupt & (1u << EeEventIpu1);
        if (!p0 && !p1) return done();
        auto due = [](u32 bit) { return eeRegs.sCycle[bit] + u32(eeRegs.eCycle[bit]); };
        RunDue(p0 && (!p1 || due(EeEventIpu0) <= due(EeEventIpu1)) ? EeEventIpu0 : EeEventIpu1);
    }
    return false;
}

// Lays the slice out at `at`: a chain of cnt tags with odd block sizes and an end tag with
// IRQ, or one plain block. Returns the bytes used.
inline u32 LayOut(const std::vector<u128>& q, u32 at, bool chain) {
    if (!chain) {
        std::memcpy(Ram(at), q.data(), 16 * q.size());
        return u32(16 * q.size());
    }
    static const u32 sizes[] = {3, 5, 1, 7};
    const u32 start = at;
    size_t done = 0;
    for (int i = 0; done < q.size(); i++) {
        const u32 n = std::min<u32>(sizes[i % 4], u32(q.size() - done));
        const bool last = done + n == q.size();
        WriteTag(Ram(at), n, last ? DmaTagEnd : DmaTagCnt, last);
        std::memcpy(Ram(at + 16), q.data() + done, 16 * n);
        at += 16 * (n + 1);
        done += n;
    }
    return at - start;
}

// The matrix of the picture (natural order) by SETIQ through the port.
inline bool LoadIntraMatrix(const IpuMpeg::Picture& p) {
    u8 matrix[96] = {};
    const bool alternate = p.ctrl & (1u << 20);
    for (int i = 0; i < 64; i++)
        matrix[i] = p.intraMatrix[(alternate ? IpuMpeg::Alternate : IpuMpeg::Zigzag)[i]];
    // Kept between calls, so the DMA benchmark's loop allocates nothing per picture.
    static std::vector<u128> q(6);
    std::memcpy(q.data(), matrix, 96);
    size_t fed = 0;
    GuestWrite32(EeHwAddr::IpuCmd, 0);
    return PortCommand(0x50000000, q, fed, nullptr);
}

// The slice's commands as a guest gives them: BCLR and IPU_CTRL, FDEC for the quantiser
// scale, VDEC for the first increment (the header's 6 bits skipped), IDEC. `run` starts
// one command word and returns whether it ended.
template <typename Run> bool SliceCommands(const IpuMpeg::Picture& p, u32 idecFlags, Run run) {
    GuestWrite32(EeHwAddr::IpuCmd, 0);
    eeHwReg32(EeHwAddr::IpuCtrl) = p.ctrl;
    if (!run(0x40000000u)) return false;
    const u32 qsc = VtlbRead32(0xA0000000 | EeHwAddr::IpuCmd) >> 27;
    if (!run(0x30000006u)) return false;
    return run(0x10000000u | idecFlags | qsc << 16);
}

struct SliceRun {
    bool ended = false;
    int interrupts = 0; // IPU interrupts, one per command
};

// One slice by DMA: IPU1 feeds it from `in` (laid out by LayOut), IDEC's `outQwc`
// quadwords go by IPU0 to `out`; only events step.
inline SliceRun RunSliceByDma(const IpuMpeg::Picture& p, u32 idecFlags, u32 in, u32 inQwc,
                              bool chain, u32 out, u32 outQwc) {
    SliceRun r;
    bool first = true;
    r.ended = SliceCommands(p, idecFlags, [&](u32 word) {
        if (first) {
            // After the BCLR the slice's feed starts.
            first = false;
            if (chain) {
                Ipu1().tadr = in;
                Ipu1().qwc = 0;
                GuestWrite32(Ipu1Chcr, DmaChcr::Str | DmaModeChain << DmaChcr::ModeShift |
                                           DmaChcr::Tie);
            } else {
                Ipu1().madr = in;
                Ipu1().qwc = inQwc;
                GuestWrite32(Ipu1Chcr, DmaChcr::Str);
            }
        }
        if (word >> 28 == 1) {
            Ipu0().madr = out;
            Ipu0().qwc = outQwc;
            GuestWrite32(Ipu0Chcr, DmaChcr::Str);
        }
        eeHwReg32(0x1000F000) = 0;
        GuestWrite32(EeHwAddr::IpuCmd, word);
        const bool ok = RunEvents([&] { return !IpuBusy() && (word >> 28 != 1 || !Ipu0().str()); });
        r.interrupts += (eeHwReg32(0x1000F000) >> IntcIpu) & 1;
        return ok;
    });
    r.ended &= RunEvents([&] { return !Ipu1().str(); });
    return r;
}

} // namespace IpuDmaRun
