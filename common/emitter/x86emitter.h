#pragma once

// The x86 emitter: operands, address encoding, integer, SIMD and jump forms, and the
// guarded entry into generated code. Code is written at CodeWritePtr (x86types.h).
//
// How generated code meets the C++ ABI (one decision for every recompiler):
//
// - Stack alignment. gcc assumes ESP is 16-aligned at each call. Generated code does not
//   keep that promise (it may push freely), so every C++ function that generated code calls
//   is declared __ealign (force_align_arg_pointer) and realigns on entry; fastcall
//   (__fastcall, arguments in ECX/EDX) or cdecl as the function requires.
//
// - C++ exceptions never unwind through generated code: the unwinder has no frame
//   description for the code caches. C++ enters generated code only through
//   xEnterGeneratedCode; every C++ function called from generated code that can throw is
//   wrapped in xGuardedCall, which catches the error, stores it and leaves straight back to
//   the innermost xEnterGeneratedCode (dropping the generated-code frames; recompilers flush
//   guest registers to their homes before every call, so nothing is lost), which then
//   re-throws it in C++ with its exact type.

#include "x86types.h"
#include "AddressEncoding.h"
#include "IntegerForms.h"
#include "SimdForms.h"
#include "Jumps.h"
#include "GeneratedCode.h"
