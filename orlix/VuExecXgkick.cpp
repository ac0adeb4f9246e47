#include "VuExec.h"

#include "Gif.h"

#include "Utilities/Console.h"

namespace {

constexpr u32 Vu1MemQw = 1024; // VU1 data memory, in quadwords

} // namespace

void vu1XgkickTransfer(u32 start) {
    const u8* const mem = vuRegs[1].DataMem;
    start &= (Vu1MemQw - 1) * 16;
    // Quadwords from the start to the end of memory; a packet that runs on wraps to
    // address 0 once, for at most 1023 quadwords in all.
    u32 size = Vu1MemQw - start / 16;
    u32 remaining = size;
    const u8* src = mem + start;
    bool overrun = false;

    gifXgkickBegin();
    for (;;) {
        bool complete = false;
        const u32 taken = gifXgkickWalk(src, remaining, &complete);
        if (complete || taken < remaining) break; // ended, or held by a SIGNAL stall
        if (size >= Vu1MemQw - 1) {
            // Started at quadword 0 or 1, or wrapped already: no end in memory.
            MainConsole.WriteWarning("GIFTAG error, size exceeded VU memory size %x", size);
            overrun = true;
            break;
        }
        remaining = Vu1MemQw - 1 - size;
        src = mem;
        size = Vu1MemQw - 1;
    }
    gifXgkickEnd(overrun);
}
