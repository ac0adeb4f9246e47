#pragma once

// The shared routines of the EE recompiler's loads and stores (their eeRec_ entries join
// the opcode records). Each emits the access of the instruction in eeRegs.code.

#include "Vtlb.h"

// LB ... LWU: 8, 16 or 32 bits into rt, sign- or zero-extended to 64 bits.
void eeRecLoad(VtlbAccessSize size, bool sign);
// LD and LQ: 64 or 128 bits into rt (into eeRecScratchQuad for r0).
void eeRecLoadWide(VtlbAccessSize size);
// SB ... SQ.
void eeRecStore(VtlbAccessSize size);
// A load's destination holds a value known only at run time: its const bit goes.
void eeRecPrepareLoadDest(int reg);

extern u8 eeRecScratchQuad[16];
