#pragma once

// The IOP's hardware registers of page 0x1F80: the handler sets by width and 4 KB page
// (page 1, page 3, page 8 and the rest), and the hardware reset of the IOP's devices.
// The IOP memory map and the EE's view of the IOP pages both route here.

#include "Utilities/Dependencies.h"

// The devices behind these registers that are units of their own (SIO, SIO2, the PS1
// CD-ROM, the CDVD drive). A null entry means that unit is not built: its registers are
// then plain storage in IopHwRegBlock, its resets and DMA starts do nothing.
struct IopDeviceSeams {
    // SIO: the data port byte by byte, and its 16-bit registers by address
    // (0x1F801044 status, 0x1F801048 mode, 0x1F80104A control, 0x1F80104E baud).
    u8 (*SioDataRead8)();
    void (*SioDataWrite8)(u8 value);
    u16 (*SioRead16)(u32 addr);
    void (*SioWrite16)(u32 addr, u16 value);
    void (*SioReset)();

    // SIO2: its 32-bit registers 0x1F808200-0x1F808283 (params, send words, CTRL, RECV1,
    // RECV3, 8278, 827C, INTR), the serial input byte and the reply FIFO.
    u32 (*Sio2Read32)(u32 addr);
    void (*Sio2Write32)(u32 addr, u32 value);
    void (*Sio2SerialWrite)(u8 value);
    u8 (*Sio2FifoRead)();
    void (*Sio2DmaInStart)(u32 madr, u32 bcr, u32 chcr);  // channel 11
    void (*Sio2DmaOutStart)(u32 madr, u32 bcr, u32 chcr); // channel 12

    // PS1 CD-ROM registers 0-3, its reset and its DMA (channel 3).
    u8 (*CdromRead8)(u32 reg);
    void (*CdromWrite8)(u32 reg, u8 value);
    void (*CdromReset)();
    void (*CdromDmaStart)(u32 madr, u32 bcr, u32 chcr);
};

extern IopDeviceSeams iopDeviceSeams;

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

// Fills the IOP map's register seams, the EE's IOP pages, the EE's blank signals, the
// SPU2 plugin's DMA completions and the SIO and SIO2 entries. Called by iopInstallSeams.
void iopHwInstallSeams();
