// The lane merge of vector registers by an x/y/z/w mask.

#include "LaneBlend.h"

#include "CpuDetect.h"

namespace {
const SimdOpcodeDesc MovssRegReg{0xF3, 0, 0x10};
const SimdOpcodeDesc MovsdRegReg{0xF2, 0, 0x10};

void Movss(const xRegisterSSE& to, const xRegisterSSE& from) {
    xSimdOpRegReg(MovssRegReg, to, from);
}
void Movsd(const xRegisterSSE& to, const xRegisterSSE& from) {
    xSimdOpRegReg(MovsdRegReg, to, from);
}
void Movaps(const xRegisterSSE& to, const xRegisterSSE& from) {
    xMovapsRegReg(xMOVAPS, to, from);
}

// BLENDPS numbers its lanes from x upwards: bit 0 is x, the mask's bit 3.
u8 BlendImmediate(int xyzw) {
    return (u8)(((xyzw >> 3) & 1) | ((xyzw >> 1) & 2) | ((xyzw << 1) & 4) | ((xyzw << 3) & 8));
}

// The SSE2 sequences. D = destination, S = source; SHUFPS D, S takes its lanes 0-1 from D
// and 2-3 from S. The comment of each mask is the lane result it builds (x, y, z, w).
void BlendSse2(const xRegisterSSE& d, const xRegisterSSE& s, int xyzw) {
    switch (xyzw) {
    case 1: // d.x d.y d.z s.w
        xShufpsRegReg(s, d, 0x23);
        xShufpsRegReg(d, s, 0x24);
        break;
    case 2: // d.x d.y s.z d.w
        xShufpsRegReg(s, d, 0x32);
        xShufpsRegReg(d, s, 0x84);
        break;
    case 3: // d.x d.y s.z s.w
        xShufpsRegReg(d, s, 0xE4);
        break;
    case 4: // d.x s.y d.z d.w
        Movss(s, d);
        xShufpsRegReg(s, d, 0xE4);
        Movaps(d, s);
        break;
    case 5: // d.x s.y d.z s.w
        xShufpsRegReg(d, s, 0xD8);
        xShufpsRegReg(d, d, 0xD8);
        break;
    case 6: // d.x s.y s.z d.w
        xShufpsRegReg(d, s, 0x9C);
        xShufpsRegReg(d, d, 0x78);
        break;
    case 7: // d.x s.y s.z s.w
        Movss(s, d);
        Movaps(d, s);
        break;
    case 8: // s.x d.y d.z d.w
        Movss(d, s);
        break;
    case 9: // s.x d.y d.z s.w
        xShufpsRegReg(d, s, 0xC9);
        xShufpsRegReg(d, d, 0xD2);
        break;
    case 10: // s.x d.y s.z d.w
        xShufpsRegReg(d, s, 0x8D);
        xShufpsRegReg(d, d, 0x72);
        break;
    case 11: // s.x d.y s.z s.w
        xShufpsRegReg(d, s, 0xE4);
        Movss(d, s);
        break;
    case 12: // s.x s.y d.z d.w
        Movsd(d, s);
        break;
    case 13: // s.x s.y d.z s.w
        xShufpsRegReg(d, s, 0x32);
        xShufpsRegReg(s, d, 0x84);
        Movaps(d, s);
        break;
    case 14: // s.x s.y s.z d.w
        xShufpsRegReg(d, s, 0x23);
        xShufpsRegReg(s, d, 0x24);
        Movaps(d, s);
        break;
    }
}
} // namespace

bool mVUblendClobbersSource(int xyzw) {
    if (HostCpu.Features1.hasSSE41) return false;
    switch (xyzw & 15) {
    case 1:
    case 2:
    case 4:
    case 7:
    case 13:
    case 14:
        return true;
    default:
        return false;
    }
}

void mVUblendByMask(const xRegisterSSE& to, const xRegisterSSE& from, int xyzw) {
    xyzw &= 15;
    if (xyzw == 0 || to == from) return;
    if (xyzw == 15) {
        Movaps(to, from);
        return;
    }
    if (HostCpu.Features1.hasSSE41)
        xSimdOpRegRegImm(xOp::BLENDPS, to, from, BlendImmediate(xyzw));
    else
        BlendSse2(to, from, xyzw);
}
