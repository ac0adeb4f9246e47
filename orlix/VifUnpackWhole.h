#pragma once

// The whole-command path of UNPACK, inline so that the VIF's command loop runs a command
// whose data are all in the block without a call between the VIFcode and the compiled
// block. vif0UnpackWhole/vif1UnpackWhole (VifUnpack.h) are its out-of-line forms.
//
// Core thread only, as the command loop.

#include "VifUnpack.h"
#include "VifUnpackRec.h"

#include <algorithm>

// The whole command in one step (the contract is vif1UnpackWhole's). What the two passes
// leave is restated here field by field: pass 0's decode (USN, NUM, the destination, cl, an
// empty partial buffer), pass 1's run from the first element, and both passes' ends (CODE,
// the last command, NUM, the data count and the command byte cleared).
template <u32 Vif> __fi u32 vifUnpackWhole(const u32* p, u32 words) {
    const int vif = int(Vif);
    VifRegisters& regs = vifRegs(u32(vif));
    const u32 code = p[0];
    const u32 cmd = code >> 24;
    const u32 format = cmd & 0xf;
    const u32 size = vifUnpackElementSize[format];
    const u32 cycle = regs.cycle;
    u32 cl = cycle & 0xff, wl = (cycle >> 8) & 0xff;
    if (size == 0 || (wl == 0 && cl != 0)) return 0;
    if (wl == 0) cl = wl = 1;
    const u32 num = vifCodeNum(code) ? vifCodeNum(code) : 256;
    const u32 elements = cl < wl ? cl * (num / wl) + std::min(cl, num % wl) : num;
    const u32 needed = (elements * size + 3) / 4;
    if (words < 1 + needed + 4) return 0;

    VifUnitState& v = vifState[vif];
    regs.code = code;
    v.usn = u8((code >> 14) & 1);
    v.tagCmd = cmd;
    u32 a = code;
    if (vif && (code & 0x8000)) a += regs.tops;
    v.tagAddr = (a & (vif ? 0x3ffu : 0xffu)) * 16;
    v.cl = 0;
    regs.num = num;
    vifPartial[vif].bytes = 0;

    // The block key's words straight from the VIFcode: NUM & 0xff and M | format sit in
    // its bits 16-28, USN in bit 14.
    const u32 key0 =
        ((code >> 16) & 0x1fff) | ((code >> 1) & 0x2000) | ((regs.mode & 3) << 16) | (cycle << 24);
    const u32 key1 = (cmd & 0x10) ? regs.mask : 0;
    const u32 memBytes = vif ? 0x4000 : 0x1000;
    const u8* const data = reinterpret_cast<const u8*>(p + 1);
    // A span that wraps is never looked up, as on the passes' path: no block is compiled
    // for it.
    const VifUnpackCache::LastBlock* const block =
        v.tagAddr + vifUnpackSpanBytes(num, cl, wl) <= memBytes
            ? nVifBlockOfWords(vif, key0, key1, (cycle >> 8) & 0xff)
            : nullptr;
    if (block)
        ((VifUnpackBlockFn)(void*)block->code)(vifUnpackDestPtr(vif, v.tagAddr), data);
    else
        vifUnpackRunLoop(vif, data);

    v.tagSize = 0;
    v.cmd = 0;
    v.lastCmd = cmd & 0x7f;
    regs.num = 0;
    return 1 + needed;
}
