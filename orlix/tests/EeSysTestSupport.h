#pragma once

// Helpers for tests of the EE system side: instruction words of the COP0 and exception
// instructions (checked against the cross assembler in COP0Tests), a CPU interface that
// records the code clears the TLB asks for, a console writer that keeps raw text, and a
// guest memory block laid out like the real one (RAM then scratchpad).

#include "EeTestMachine.h"
#include "MemoryTypes.h"
#include "R5900.h"

#include "CapturedConsole.h"
#include "Utilities/Console.h"

#include <utility>
#include <vector>

namespace EeSysAsm {
inline u32 Mfc0(u32 rt, u32 rd) {
    return (0x10u << 26) | (0u << 21) | (rt << 16) | (rd << 11);
}
inline u32 Mtc0(u32 rt, u32 rd) {
    return (0x10u << 26) | (4u << 21) | (rt << 16) | (rd << 11);
}
// MFPS/MFPC (sel 0 PCCR, 1 PCR0, 3 PCR1) and MTPS/MTPC.
inline u32 MfPerf(u32 rt, u32 sel) {
    return Mfc0(rt, 25) | sel;
}
inline u32 MtPerf(u32 rt, u32 sel) {
    return Mtc0(rt, 25) | sel;
}
inline u32 Co(u32 funct) {
    return 0x42000000u | funct;
}
inline u32 Tlbr() {
    return Co(0x01);
}
inline u32 Tlbwi() {
    return Co(0x02);
}
inline u32 Tlbwr() {
    return Co(0x06);
}
inline u32 Tlbp() {
    return Co(0x08);
}
inline u32 Eret() {
    return Co(0x18);
}
inline u32 Ei() {
    return Co(0x38);
}
inline u32 Di() {
    return Co(0x39);
}
inline u32 Syscall() {
    return 0x0000000Cu;
}
inline u32 Break() {
    return 0x0000000Du;
}
inline u32 Add(u32 rd, u32 rs, u32 rt) {
    return EeAsm::R(0x20, rs, rt, rd);
}
} // namespace EeSysAsm

// Places one instruction word at addr (in the memory `m` writes to) and runs it.
template <typename Memory> inline void EeExecWord(Memory& m, u32 addr, u32 word) {
    m.Write32(addr, word);
    eeRegs.pc = addr;
    eeInterpExecOne();
}

// The interpreter's interface with Clear recording its calls.
class RecordingCpu {
public:
    RecordingCpu() {
        clears().clear();
        m_table = eeInterpreterInterface;
        m_table.Clear = [](u32 addr, u32 size) { clears().push_back({addr, size}); };
        m_previous = eeCpu;
        eeCpu = &m_table;
    }
    ~RecordingCpu() { eeCpu = m_previous; }
    RecordingCpu(const RecordingCpu&) = delete;
    RecordingCpu& operator=(const RecordingCpu&) = delete;

    static std::vector<std::pair<u32, u32>>& clears() {
        static std::vector<std::pair<u32, u32>> s_clears;
        return s_clears;
    }

private:
    EeCpuInterface m_table;
    EeCpuInterface* m_previous;
};

// An EE main memory block (RAM and scratchpad) below 0x80000000 set as GuestMemory.eeMem
// for the test's life; RAM is mapped physically at 0 and virtually at 0 and 0x80000000.
class GuestBlock {
public:
    static const u32 Size = EeMemSize::MainRam + EeMemSize::Scratch;

    GuestBlock() : m_mem(Size), m_previous(GuestMemory) {
        EXPECT_TRUE(m_mem.ok()) << "no host memory below 0x80000000";
        VtlbInit();
        if (m_mem.ok()) {
            GuestMemory.eeMem = m_mem.ptr();
            VtlbMapBlock(m_mem.ptr(), 0, EeMemSize::MainRam);
            VtlbVMap(0, 0, EeMemSize::MainRam);
            VtlbVMap(0x80000000, 0, EeMemSize::MainRam);
        }
    }
    ~GuestBlock() { GuestMemory = m_previous; }
    GuestBlock(const GuestBlock&) = delete;
    GuestBlock& operator=(const GuestBlock&) = delete;

    bool ok() const { return m_mem.ok(); }
    u8* Ram() const { return m_mem.ptr(); }
    u8* Scratch() const { return m_mem.ptr() + EeMemOffset::Scratch; }
    void Write32(u32 addr, u32 value) { std::memcpy(Ram() + addr, &value, 4); }
    u32 Read32(u32 addr) const {
        u32 v;
        std::memcpy(&v, Ram() + addr, 4);
        return v;
    }

private:
    LowHostBuffer m_mem;
    GuestMemoryPtrs m_previous;
};
