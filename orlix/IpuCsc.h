#pragma once

// The IPU's colour conversion: 4:2:0 YCbCr macroblocks (Mb8) into RGB32 or RGB16, with the
// two alpha thresholds. It serves IDEC's output stage and the CSC and PACK commands. Core
// thread only.

#include "Ipu.h"

// Mb8 into Rgb32 (A 0x80), then the thresholds (TH0, TH1) applied.
void ipuYcbcrToRgb32();
// Rgb32 into Rgb16; bit 15 marks a semi-transparent (A 0x40) pixel.
void ipuRgb32ToRgb16();
// The same conversion one pixel at a time: the reference the vector form is checked
// against.
void ipuYcbcrToRgb32Scalar();

// CSC and PACK resumed; true when the command has ended its work.
bool ipuResumeCsc();
bool ipuResumePack();

// IDEC's output stage: converts Mb8 by Sgn and Ofm into Rgb32 or Rgb16 and points OutIndex
// and OutLeft at it.
void ipuConvertIdecMacroblock();
