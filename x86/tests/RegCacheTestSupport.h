#pragma once

// Driving the register caches from tests: a fixture that resets the caches, the guest
// register blocks and the instruction record they read, fills guest homes with patterns,
// and runs generated sequences on the host.

#include "EeRecSeams.h"
#include "HostRegCache.h"

#include "FPU.h"
#include "IopCore.h"
#include "R5900.h"
#include "VuRegs.h"

#include "emitter/CodeBuffer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <functional>
#include <random>

class RegCacheTest : public ::testing::Test {
protected:
    RecInstInfo info;
    xCodeBuffer code{1 << 16};
    std::mt19937 rng{0x5EED};

    void SetUp() override {
        RecInstInfo::Clear(info);
        recCurrentInstInfo = &info;
        hostXmmReset();
        hostMmxReset();
        hostGprReset();
        hostMmxUsed = 0;
        std::memset(&eeConstRegs, 0, sizeof(eeConstRegs));
        superVuCurrentRegs = &vuRegs[0];
        FillGuestRegs();
        CodeWritePtr = code.GetPtr();
    }

    // Every byte of every home gets a value that names its place.
    void FillGuestRegs() {
        auto fill = [this](void* p, size_t n) {
            u8* b = static_cast<u8*>(p);
            for (size_t i = 0; i < n; ++i)
                b[i] = static_cast<u8>(rng());
        };
        fill(&eeRegs, sizeof(eeRegs));
        std::memset(&eeRegs.GPR.r[0], 0, 16);
        fill(&fpuRegs, sizeof(fpuRegs));
        fill(&vuRegs, sizeof(vuRegs));
        fill(&iopRegs, sizeof(iopRegs));
    }

    // Runs body as a function that saves the callee-saved registers and leaves MMX state
    // before it returns. The caches are left as body left them.
    void Run(const std::function<void()>& body) {
        u8* start = CodeWritePtr;
        xPushReg(ebx);
        xPushReg(esi);
        xPushReg(edi);
        xPushReg(ebp);
        body();
        xEmms();
        xPopReg(ebp);
        xPopReg(edi);
        xPopReg(esi);
        xPopReg(ebx);
        xRet();
        reinterpret_cast<void (*)()>(start)();
        CodeWritePtr = reinterpret_cast<u8*>((reinterpret_cast<uptr>(CodeWritePtr) + 15) & ~15u);
    }

    // Emits into the buffer without running (selection tables look only at the slots).
    size_t EmittedBy(const std::function<void()>& body) {
        u8* start = CodeWritePtr;
        body();
        return static_cast<size_t>(CodeWritePtr - start);
    }
};

// An absolute operand as objdump prints it.
inline std::string Abs(const void* p, int offset = 0) {
    char buf[32];
    std::snprintf(buf, sizeof(buf), "ds:0x%x",
                  static_cast<unsigned>(reinterpret_cast<uptr>(p) + offset));
    return buf;
}

// Marks every slot of a cache in use with the given fields.
inline void FillXmm(int type, u8 needed) {
    for (int s = 0; s < 8; ++s)
        hostXmmSlots[s] =
            HostXmmSlot{1, static_cast<u8>(s + 1),   static_cast<u8>(type), HostMode::Read, needed,
                        0, static_cast<u16>(100 + s)};
}
