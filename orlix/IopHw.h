#pragma once

// The IOP's hardware registers of page 0x1F80: the handler sets by width and 4 KB page
// (page 1, page 3, page 8 and the rest), and the hardware reset of the IOP's devices.
// The IOP memory map and the EE's view of the IOP pages both route here.

#include "Utilities/Dependencies.h"

u8 iopHwRead8_Page1(u32 addr);
u16 iopHwRead16_Page1(u32 addr);
u32 iopHwRead32_Page1(u32 addr);
void iopHwWrite8_Page1(u32 addr, u8 value);
void iopHwWrite16_Page1(u32 addr, u16 value);
void iopHwWrite32_Page1(u32 addr, u32 value);

u8 iopHwRead8_Page3(u32 addr);
u16 iopHwRead16_Page3(u32 addr);
u32 iopHwRead32_Page3(u32 addr);
void iopHwWrite8_Page3(u32 addr, u8 value);
void iopHwWrite16_Page3(u32 addr, u16 value);
void iopHwWrite32_Page3(u32 addr, u32 value);

u8 iopHwRead8_Page8(u32 addr);
u16 iopHwRead16_Page8(u32 addr);
u32 iopHwRead32_Page8(u32 addr);
void iopHwWrite8_Page8(u32 addr, u8 value);
void iopHwWrite16_Page8(u32 addr, u16 value);
void iopHwWrite32_Page8(u32 addr, u32 value);

u8 iopHwRead8_Generic(u32 addr);
u16 iopHwRead16_Generic(u32 addr);
u32 iopHwRead32_Generic(u32 addr);
void iopHwWrite8_Generic(u32 addr, u8 value);
void iopHwWrite16_Generic(u32 addr, u16 value);
void iopHwWrite32_Generic(u32 addr, u32 value);

void iopHwReset();
