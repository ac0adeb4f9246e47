#pragma once

// The whole-command path of UNPACK, inline so that the VIF's command loop runs a command
// whose data are all in the block without a call between the VIFcode and the compiled
// block. vif0UnpackWhole/vif1UnpackWhole (VifUnpack.h) are its out-of-line forms.
//
// Core thread only, as the command loop.

#include "VifUnpack.h"
#include "VifUnpackRec.h"

#include <algorithm>

// The VIFcode bits that shape an UNPACK and size its data: USN (14), NUM (16-23) and the
// command byte without the interrupt bit. Never 0 for an UNPACK (bits 29 and 30 are set).
inline constexpr u32 VifUnpackShapeBits = 0x7fff4000;

// The destination's byte address of the VIFcode (TOPS added for FLG).
template <u32 Vif> __fi u32 vifUnpackWholeDest(u32 code) {
    u32 a = code;
    if (Vif && (code & 0x8000)) a += vifRegs(Vif).tops;
    return (a & (Vif ? 0x3ffu : 0xffu)) * 16;
}
// Pass 0's decode of the VIFcode: USN, NUM, the destination, cl and an empty partial buffer
// (NUM is written only where the loop reads it; the end clears it).
template <u32 Vif> __fi void vifUnpackWholeBegin(u32 code, u32 dest) {
    const int vif = int(Vif);
    VifUnitState& v = vifState[vif];
    vifRegs(u32(vif)).code = code;
    v.usn = u8((code >> 14) & 1);
    v.tagCmd = code >> 24;
    v.tagAddr = dest;
    v.cl = 0;
    vifPartial[vif].bytes = 0;
}
// The same from the VIFcode alone; returns the destination.
template <u32 Vif> __fi u32 vifUnpackWholeBegin(u32 code) {
    const u32 dest = vifUnpackWholeDest<Vif>(code);
    vifUnpackWholeBegin<Vif>(code, dest);
    return dest;
}

// Both passes' ends: the last command, NUM and the data count cleared. The command byte is
// 0 already: the VIF is between commands when it reads a VIFcode.
template <u32 Vif> __fi void vifUnpackWholeEnd(u32 code) {
    const int vif = int(Vif);
    VifUnitState& v = vifState[vif];
    v.tagSize = 0;
    v.lastCmd = (code >> 24) & 0x7f;
    vifRegs(u32(vif)).num = 0;
}

// Pass 1's run from the first element by the loop.
template <u32 Vif> void vifUnpackWholeLoop(const u32* p) {
    const int vif = int(Vif);
    const u32 num = vifCodeNum(p[0]);
    vifRegs(u32(vif)).num = num ? num : 256;
    vifUnpackRunLoop(vif, reinterpret_cast<const u8*>(p + 1));
}

// Pass 1's run from the first element: the block when the span from dest fits, else the
// loop.
template <u32 Vif>
__fi void vifUnpackWholeRun(const u32* p, const u8* block, u32 spanBytes, u32 dest) {
    const int vif = int(Vif);
    const u32 memBytes = vif ? 0x4000 : 0x1000;
    if (dest + spanBytes <= memBytes)
        ((VifUnpackBlockFn)(void*)block)(vifUnpackDestPtr(vif, dest), p + 1);
    else
        vifUnpackWholeLoop<Vif>(p);
}

// The whole command from its decode: the key of its block from the VIFcode and the
// registers, then the lookup. A block found becomes the one the next command of the same
// VIFcode bits and registers runs without the decode.
template <u32 Vif> u32 vifUnpackWholeDecode(const u32* p, u32 words) {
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

    const u32 dest = vifUnpackWholeBegin<Vif>(code);
    // The block key's words straight from the VIFcode: NUM & 0xff and M | format sit in
    // its bits 16-28, USN in bit 14.
    const u32 key0 =
        ((code >> 16) & 0x1fff) | ((code >> 1) & 0x2000) | ((regs.mode & 3) << 16) | (cycle << 24);
    const u32 key1 = (cmd & 0x10) ? regs.mask : 0;
    const u32 memBytes = vif ? 0x4000 : 0x1000;
    // A span that wraps is never looked up, as on the passes' path: no block is compiled
    // for it.
    const u32 spanBytes = vifUnpackSpanBytes(num, cl, wl);
    if (dest + spanBytes <= memBytes && nVifBlockOfWords(vif, key0, key1, (cycle >> 8) & 0xff)) {
        VifUnpackCache::LastBlock& block = nVif[vif].last;
        block.vifCode = code & VifUnpackShapeBits;
        block.cycle = cycle;
        block.mode = regs.mode;
        block.mask = regs.mask;
        block.dataWords = needed;
        vifUnpackWholeRun<Vif>(p, block.code, spanBytes, dest);
    } else {
        vifUnpackWholeLoop<Vif>(p);
    }
    vifUnpackWholeEnd<Vif>(code);
    return 1 + needed;
}

// The whole command in one step (the contract is vif1UnpackWhole's). What the two passes
// leave is restated field by field: pass 0's decode, pass 1's run from the first element,
// and both passes' ends (CODE, the last command, NUM and the data count cleared). A command
// of the last block's VIFcode bits under the same CYCLE, MODE and MASK goes straight to it.
template <u32 Vif> __fi u32 vifUnpackWhole(const u32* p, u32 words) {
    const int vif = int(Vif);
    const VifRegisters& regs = vifRegs(u32(vif));
    const VifUnpackCache::LastBlock& last = nVif[vif].last;
    const u32 code = p[0];
    if ((code & VifUnpackShapeBits) != last.vifCode || regs.cycle != last.cycle ||
        regs.mode != last.mode || regs.mask != last.mask)
        return vifUnpackWholeDecode<Vif>(p, words);
    const u32 needed = last.dataWords;
    if (words < 1 + needed + 4) return 0;
    const u32 dest = vifUnpackWholeDest<Vif>(code);
    if (dest + last.spanBytes <= (vif ? 0x4000u : 0x1000u)) {
        // The decode's fields are written after the block, which reads none of them: masked
        // and MODE blocks begin by loading ROW and COL from the same line of the state,
        // and stores just before would hold those loads up.
        ((VifUnpackBlockFn)(void*)last.code)(vifUnpackDestPtr(vif, dest), p + 1);
        vifUnpackWholeBegin<Vif>(code, dest);
    } else {
        vifUnpackWholeBegin<Vif>(code, dest);
        vifUnpackWholeLoop<Vif>(p);
    }
    vifUnpackWholeEnd<Vif>(code);
    return 1 + needed;
}
