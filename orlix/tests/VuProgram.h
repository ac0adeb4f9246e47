#pragma once

// Micro programs for the VU tests: a micro-word encoder built from the instruction maps
// as test data, and a unit with its own memories whose pairs run one step at a time
// through the pair step, recording what each step leaves visible.

#include "VUpipeline.h"
#include "VuTestSupport.h"

#include <vector>

namespace VuTest {

// A lower word by mnemonic, its fields added by name.
struct Lower {
    u32 w = 0;
    explicit Lower(const char* name) { EXPECT_TRUE(LowerOpcode(name, w)) << name; }
    Lower& Dest(u32 d) { return Or((d & 0xf) << 21); }
    Lower& T(u32 t) { return Or((t & 0x1f) << 16); } // ft or it
    Lower& S(u32 s) { return Or((s & 0x1f) << 11); } // fs or is
    Lower& D(u32 d) { return Or((d & 0x1f) << 6); }  // id
    Lower& Fsf(u32 lane) { return Or((lane & 3) << 21); }
    Lower& Ftf(u32 lane) { return Or((lane & 3) << 23); }
    Lower& Imm5(s32 i) { return Or(((u32)i & 0x1f) << 6); }
    Lower& Imm11(s32 i) { return Or((u32)i & 0x7ff); }
    Lower& Imm12(u32 i) { return Or(((i >> 11) & 1) << 21 | (i & 0x7ff)); }
    Lower& Imm15(u32 i) { return Or(((i >> 11) & 0xf) << 21 | (i & 0x7ff)); }
    Lower& Imm24(u32 i) { return Or(i & 0xffffff); }
    operator u32() const { return w; }

private:
    Lower& Or(u32 bits) {
        w |= bits;
        return *this;
    }
};

// An upper word by mnemonic with its flag bits.
struct Upper {
    u32 w;
    explicit Upper(const char* name, u32 dest = 0, u32 ft = 0, u32 fs = 0, u32 fd = 0)
        : w(UpperWord(name, dest, ft, fs, fd)) {}
    Upper& Bits(u32 bits) {
        w |= bits;
        return *this;
    }
    operator u32() const { return w; }
};

// Lower and upper words that do nothing and issue nothing (IADD to VI00; NOP).
constexpr u32 LowerNop = 0x80000030;
constexpr u32 UpperNop = 0x000002ff;

struct Pair {
    u32 lower;
    u32 upper;
};

// What a step leaves visible.
struct StepState {
    u32 cycle, mac, status, clip, q, p, tpc;
};

inline void WriteLane(VuVectorReg& r, float x, float y, float z, float w) {
    r.F[0] = x, r.F[1] = y, r.F[2] = z, r.F[3] = w;
}

// One unit with memories of its own: micro memory holds the program at 0, data memory an
// index pattern (word n of unit u holds 0xD0000000 | u << 24 | n). The unit's registers
// start cleared but for VF00 = (0, 0, 0, 1) and the given Cycle.
class VuProgram {
public:
    explicit VuProgram(unsigned unit, u32 cycle = 100)
        : m_unit(unit), m_saved{vuRegs[0], vuRegs[1]} {
        for (unsigned u = 0; u < 2; ++u) {
            VuUnitRegs& vu = vuRegs[u];
            std::memset(&vu, 0, sizeof(vu));
            vu.VF[0].F[3] = 1.0f;
            m_micro[u].assign(MemSize(u), 0);
            m_data[u].resize(MemSize(u));
            for (u32 n = 0; n < MemSize(u) / 4; ++n) {
                const u32 v = 0xD0000000u | u << 24 | n;
                std::memcpy(&m_data[u][n * 4], &v, 4);
            }
            vu.MicroMem = m_micro[u].data();
            vu.DataMem = m_data[u].data();
        }
        vuRegs[unit].Cycle = cycle;
    }
    ~VuProgram() {
        vuRegs[0] = m_saved[0];
        vuRegs[1] = m_saved[1];
    }
    VuProgram(const VuProgram&) = delete;
    VuProgram& operator=(const VuProgram&) = delete;

    static u32 MemSize(unsigned unit) { return unit ? 0x4000 : 0x1000; }

    VuUnitRegs& Regs() const { return vuRegs[m_unit]; }
    u8* Data(unsigned unit) { return m_data[unit].data(); }
    u32 DataWord(unsigned unit, u32 byte) const {
        u32 v;
        std::memcpy(&v, &m_data[unit][byte], 4);
        return v;
    }

    // Writes the pairs from byte address `at` of micro memory.
    void Load(const std::vector<Pair>& pairs, u32 at = 0) {
        for (const Pair& p : pairs) {
            std::memcpy(&m_micro[m_unit][at], &p.lower, 4);
            std::memcpy(&m_micro[m_unit][at + 4], &p.upper, 4);
            at += 8;
        }
    }

    // Runs `steps` pairs from TPC as the execution unit will: mask TPC, fetch, step.
    std::vector<StepState> Run(size_t steps) {
        std::vector<StepState> states;
        ScopedNearestMxcsr mxcsr;
        for (size_t i = 0; i < steps; ++i) {
            VuUnitRegs& vu = Regs();
            u32& tpc = vu.VI[VuVi::Tpc].UL[0];
            tpc &= MemSize(m_unit) - 1;
            u32 lower, upper;
            std::memcpy(&lower, &m_micro[m_unit][tpc], 4);
            std::memcpy(&upper, &m_micro[m_unit][tpc + 4], 4);
            if (m_unit)
                vuStepPair<1>(lower, upper);
            else
                vuStepPair<0>(lower, upper);
            states.push_back({vu.Cycle, vu.VI[VuVi::Mac].UL[0], vu.VI[VuVi::Status].UL[0],
                              vu.VI[VuVi::Clip].UL[0], vu.VI[VuVi::Q].UL[0], vu.VI[VuVi::P].UL[0],
                              vu.VI[VuVi::Tpc].UL[0]});
        }
        return states;
    }

    std::vector<StepState> Run(const std::vector<Pair>& pairs) {
        Load(pairs);
        return Run(pairs.size());
    }

    u32 PendingFmacSlots() const {
        u32 n = 0;
        for (const VuFmacSlot& s : Regs().FmacSlots)
            n += s.Pending;
        return n;
    }

private:
    unsigned m_unit;
    VuUnitRegs m_saved[2];
    std::vector<u8> m_micro[2];
    std::vector<u8> m_data[2];
};

// Runs one lower word on a unit through its execute table, as the step does.
inline void ExecLower(unsigned unit, u32 word) {
    vuRegs[unit].Code = word;
    vuExecTables[unit].LowerOpTable[word >> 25]();
}

} // namespace VuTest
