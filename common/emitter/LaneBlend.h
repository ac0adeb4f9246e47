#pragma once

// The lane merge that the vector-unit recompilers and the unpack code generator share:
// moves the lanes named by a 4-bit mask (x = 8, y = 4, z = 2, w = 1) from one vector
// register into another and keeps the other lanes of the destination.

#include "SimdForms.h"

// With SSE4.1 one BLENDPS; without it MOVSS/MOVSD/SHUFPS sequences chosen per mask, and
// some of those use the source as scratch: only masks 0, 3, 8, 11, 12 and 15 (and every
// mask on SSE4.1 hosts) leave the source intact. Mask 15 is a plain MOVAPS, mask 0 emits
// nothing. The instruction set is taken from HostCpu at emit time.
void mVUblendByMask(const xRegisterSSE& to, const xRegisterSSE& from, int xyzw);

// True when mVUblendByMask may overwrite the source for this mask on this host.
bool mVUblendClobbersSource(int xyzw);
