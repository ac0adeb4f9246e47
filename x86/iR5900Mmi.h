#pragma once

// The EE recompiler's 128-bit multimedia instructions: the guest registers they use live
// in XMM slots of the register cache. An instruction's routine allocates its operands with
// eeAllocMmiXmmRegs, emits SSE code on the slots the information word names and closes
// with hostXmmClearNeeded. Signed word multiplies on hosts without SSE4.1, the divisions
// and PMFHL's SLW form run their interpreter routines from generated code.

#include "HostRegCache.h"
#include "iR5900Templates.h"

#include "Utilities/Dependencies.h"

// flags: the RecOperandFlags word of what the instruction reads and writes. The result, the
// information word: 0x02 always; 0x10 / 0x20 when rs's / rt's slot holds a value not
// yet written to memory; 0x40 / 0x80 when LO / HI have slots; the slots of rs (bits 8-11),
// rt (12-15), rd (16-19), LO (20-23) and HI (24-27). A source that is r0 gets a slot
// holding zero; rd shares a source's slot when it is that register, or when it took over
// the zero slot of an r0 source.
int eeAllocMmiXmmRegs(int flags);

// QFSRV's 32 bytes: rt at offset 0, rs at 16.
extern __aligned16 u8 eeRecQfsrvScratch[32];
