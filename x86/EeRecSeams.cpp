// The EE recompiler's side of the register caches: pending constants, the low-word move
// and the flush before calls.

#include "EeRecSeams.h"
#include "HostRegHomes.h"
#include "iR5900.h"

#include "emitter/CpuDetect.h"

// Emits the code that brings guest registers home or into an x86 register. Constants known at
// compile time stay in eeConstRegs until a store is needed, and the stored bits keep a constant
// from being written twice. eeFlushBeforeCall drives the three host caches and the constant stores
// before a call. It leaves MMX state last, since the write-backs may emit MMX code themselves.
ConstRegFile eeConstRegs;

static xIndirectOperand GprWord(int reg, int word) {
    return ptr32[&eeRegs.GPR.r[reg]._u32[word]];
}

void eeStoreConstGpr(int reg) {
    // Register numbers of 32 and up must stop here, before IsPending shifts by them.
    if (reg >= 32 || !eeConstRegs.IsPending(reg)) return;
    xMovMemImm(GprWord(reg, 0), static_cast<s32>(eeConstRegs.values[reg].UL[0]));
    xMovMemImm(GprWord(reg, 1), static_cast<s32>(eeConstRegs.values[reg].UL[1]));
    eeConstRegs.stored |= 1u << reg;
}

void eeStoreAllConstGprs() {
    // Words of registers 1-31 already written by the EAX passes.
    bool covered[32][2] = {};
    int zeros = 0;
    for (int reg = 1; reg < 32; ++reg) {
        if (!eeConstRegs.IsPending(reg)) continue;
        for (int w = 0; w < 2; ++w) {
            if (eeConstRegs.values[reg].UL[w] != 0) continue;
            // The XOR is emitted once, at the first zero word; later stores reuse EAX.
            if (zeros++ == 0) xAluRegReg(xXOR, eax, eax);
            xMovRegToMem(GprWord(reg, w), eax);
            covered[reg][w] = true;
        }
    }

    u8* const beforeOnes = CodeWritePtr;
    int ones = 0, oneReg = 0, oneWord = 0;
    for (int reg = 1; reg < 32; ++reg) {
        if (!eeConstRegs.IsPending(reg)) continue;
        for (int w = 0; w < 2; ++w) {
            if (eeConstRegs.values[reg].UL[w] != 0xFFFFFFFF) continue;
            // If the zero pass emitted anything, EAX is already 0 and NOT alone makes it -1;
            // otherwise the XOR has to come first.
            if (ones++ == 0) {
                if (zeros == 0) xAluRegReg(xXOR, eax, eax);
                xGroup3Reg(xNOT, eax);
            }
            xMovRegToMem(GprWord(reg, w), eax);
            covered[reg][w] = true;
            oneReg = reg;
            oneWord = w;
        }
    }
    // A lone -1 word: one immediate store is fewer instructions than making EAX all ones.
    if (ones == 1 && zeros == 0) {
        // Moving the write pointer back discards the XOR, NOT and store; clearing covered hands
        // the word to the immediate stores below.
        CodeWritePtr = beforeOnes;
        covered[oneReg][oneWord] = false;
    }

    for (int reg = 1; reg < 32 && eeConstRegs.stored != eeConstRegs.isConst; ++reg) {
        if (!eeConstRegs.IsPending(reg)) continue;
        for (int w = 0; w < 2; ++w)
            if (!covered[reg][w])
                xMovMemImm(GprWord(reg, w), static_cast<s32>(eeConstRegs.values[reg].UL[w]));
        // Set here and not in the EAX passes, as both words must be home: 0x00000000FFFFFFFF gets
        // its high word in the first pass and its low word in the second.
        eeConstRegs.stored |= 1u << reg;
    }
}

void eeMoveGprLowToHostReg(int reg, int hostReg) {
    const xRegister32 to(hostReg);
    if (reg == 0) {
        xAluRegReg(xXOR, to, to);
        return;
    }
    if (eeConstRegs.isConst & (1u << reg)) {
        xMovRegImm(to, static_cast<s32>(eeConstRegs.values[reg].UL[0]));
        return;
    }
    for (int s = 0; s < 8; ++s) {
        const HostXmmSlot& x = hostXmmSlots[s];
        // A copy without the Write bit brings nothing newer than the home, so just a written one
        // has to be preferred to memory.
        if (x.inUse && x.type == HostXmmGpr && x.reg == reg && (x.mode & HostMode::Write)) {
            hostEmitMovdRegFromXmm(hostReg, s);
            return;
        }
    }
    for (int s = 0; s < 8; ++s) {
        const HostMmxSlot& m = hostMmxSlots[s];
        if (m.inUse && m.reg == reg && (m.mode & HostMode::Write)) {
            hostEmitMovdRegFromMm(hostReg, s);
            // MOVD from an MMX register is MMX code as well, so a later eeLeaveMmx must emit the
            // exit.
            hostMmxUsed = 1;
            return;
        }
    }
    xMovMemToReg(to, GprWord(reg, 0));
}

void eeLeaveMmx() {
    if (!hostMmxUsed) return;
    if (HostCpu.Features2.has3DNow)
        xFemms();
    else
        xEmms();
    hostMmxUsed = 0;
}

void eeFlushBeforeCall(u32 flags) {
    EeRecCompileState& st = eeRecState;
    // Every x86 slot, not only the call-clobbered EAX, ECX and EDX: the callee reads guest
    // state in its homes, so a written value kept in EBX, ESI or EDI would be stale to it.
    hostGprFreeAll();
    if ((flags & EeFlush::Pc) && !st.pcStored) {
        xMovMemImm(ptr32[&eeRegs.pc], (s32)st.pc);
        st.pcStored = true;
    }
    if ((flags & EeFlush::Code) && !st.codeStored) {
        // The instruction word is read now, at compile time, and becomes an immediate in the
        // emitted store.
        xMovMemImm(ptr32[&eeRegs.code], (s32)eeRegs.code);
        st.codeStored = true;
    }
    if ((flags & EeFlush::BranchDelay) && !st.bdSet) {
        if (st.inDelaySlot) xLogicMemImm(1, ptr32[&eeRegs.CP0.n.Cause], (s32)0x80000000);
        st.bdSet = true;
    }
    if (flags & EeFlush::XmmFree)
        hostXmmFreeAll();
    else if (flags & EeFlush::XmmFlush)
        hostXmmFlushAll();
    if (flags & EeFlush::MmxFree)
        hostMmxFreeAll();
    else if (flags & EeFlush::MmxFlush)
        hostMmxFlushAll();
    if (flags & EeFlush::Consts) eeStoreAllConstGprs();
    eeLeaveMmx();
}
