#pragma once

// The image processing unit: MPEG macroblock decoding for the EE. Software writes a
// command word into IPU_CMD, feeds the compressed stream into the 8-quadword input FIFO
// (IPU1 DMA or the FIFO port) and takes results out of the 8-quadword output FIFO (IPU0
// DMA or the FIFO port). Every command that reads the stream or writes results is a
// resumable state machine: it runs until it ends or lacks input or output room, records
// its step in the command state and continues at that step on the next resume.
//
// Thread use: core thread only (register and FIFO handlers, the IPU DMA events). All
// state is global and fixed in size; nothing is allocated while a command runs.

#include "Utilities/Dependencies.h"

#include "HwRegs.h"

#include <cstddef>

// A FIFO of 8 quadwords; the indexes count 32-bit words (0, 4, ..., 28).
struct alignas(16) IpuFifo {
    u128 data[8];
    u32 readPos;
    u32 writePos;
    u32 reserved[2];
};
static_assert(sizeof(IpuFifo) == 144, "the IPU FIFO savestate block is 144 bytes");
typedef IpuFifo IpuInFifo;
typedef IpuFifo IpuOutFifo;

// The bit reader: Q[0] and Q[1] hold the stream's next quadwords, FP of them filled; BP is
// the next bit inside Q[0] (or inside the input FIFO's head while FP is 0).
struct alignas(16) IpuBitStream {
    u128 Q[2];
    u32 BP;
    u32 IFC; // quadwords in the input FIFO
    u32 FP;
    u32 reserved;
};
static_assert(sizeof(IpuBitStream) == 48, "the IPU bit-stream savestate block is 48 bytes");

struct IpuCommandState {
    s32 Index; // macroblocks finished by CSC and PACK
    s32 Pos0;  // the step a command stopped at, three nesting levels
    s32 Pos1;
    s32 Pos2;
    s32 DcPending; // an intra block's DC step is still owed
    s32 CoefIndex; // the next scan index of the block being decoded (64: its end code)
    s32 CoefStep;
    s32 Current; // the command word being executed; -1 when none
};
static_assert(sizeof(IpuCommandState) == 32, "the IPU command savestate block is 32 bytes");

struct alignas(16) IpuDecoderState {
    s16 Block[64]; // coefficients in the IDCT's storage order
    u8 NonIntraQuantMatrix[64];
    u8 IntraQuantMatrix[64];
    struct {
        u8 Y[256];
        u8 Cb[64];
        u8 Cr[64];
    } Mb8;
    struct {
        s16 Y[256];
        s16 Cb[64];
        s16 Cr[64];
    } Mb16;
    u8 Rgb32[256][4];
    u16 Rgb16[256];
    s32 OutLeft;  // quadwords of the result still to be written to the output FIFO
    s32 OutIndex; // quadword index, counted from Mb8, of the next result quadword
    s32 QuantScale;
    s32 CodingType;
    s16 DcPred[3];
    u16 reserved0;
    s32 IntraDcPrecision;
    s32 PictureStructure;
    s32 FramePredFrameDct;
    s32 reserved1;
    s32 QScaleType;
    s32 IntraVlcFormat;
    s32 reserved2;
    s32 Sgn;
    s32 Dte;
    s32 Ofm;
    s32 MacroblockModes;
    s32 Dcr;
    s32 Cbp;
    u8 AlternateScan;
    u8 reserved3[3];
    s32 Mpeg1;
};
#define IPU_DECODER_OFFSET(field, at)                                                              \
    static_assert(offsetof(IpuDecoderState, field) == at, "IpuDecoderState layout")
IPU_DECODER_OFFSET(NonIntraQuantMatrix, 128);
IPU_DECODER_OFFSET(IntraQuantMatrix, 192);
IPU_DECODER_OFFSET(Mb8, 256);
IPU_DECODER_OFFSET(Mb8.Cb, 512);
IPU_DECODER_OFFSET(Mb8.Cr, 576);
IPU_DECODER_OFFSET(Mb16, 640);
IPU_DECODER_OFFSET(Mb16.Cb, 1152);
IPU_DECODER_OFFSET(Mb16.Cr, 1280);
IPU_DECODER_OFFSET(Rgb32, 1408);
IPU_DECODER_OFFSET(Rgb16, 2432);
IPU_DECODER_OFFSET(OutLeft, 2944);
IPU_DECODER_OFFSET(OutIndex, 2948);
IPU_DECODER_OFFSET(QuantScale, 2952);
IPU_DECODER_OFFSET(CodingType, 2956);
IPU_DECODER_OFFSET(DcPred, 2960);
IPU_DECODER_OFFSET(IntraDcPrecision, 2968);
IPU_DECODER_OFFSET(PictureStructure, 2972);
IPU_DECODER_OFFSET(FramePredFrameDct, 2976);
IPU_DECODER_OFFSET(QScaleType, 2984);
IPU_DECODER_OFFSET(IntraVlcFormat, 2988);
IPU_DECODER_OFFSET(Sgn, 2996);
IPU_DECODER_OFFSET(Dte, 3000);
IPU_DECODER_OFFSET(Ofm, 3004);
IPU_DECODER_OFFSET(MacroblockModes, 3008);
IPU_DECODER_OFFSET(Dcr, 3012);
IPU_DECODER_OFFSET(Cbp, 3016);
IPU_DECODER_OFFSET(AlternateScan, 3020);
IPU_DECODER_OFFSET(Mpeg1, 3024);
#undef IPU_DECODER_OFFSET
static_assert(sizeof(IpuDecoderState) == 3040, "IpuDecoderState size with its alignment");
// The savestate block is the state without the tail padding of the 16-byte alignment.
static const int IpuDecoderStateBytes = 3028;
// Quadwords of the decoder state counted from Mb8: where a result cursor may point.
static const int IpuDecoderOutQuadwords = (IpuDecoderStateBytes - 256) / 16;
// The "IPU" section's bytes after its tag.
static const int IpuStateSectionBytes = 288 + 48 + 32 + 2 + 4 + IpuDecoderStateBytes + 32;
static_assert(IpuStateSectionBytes == 3434, "the IPU savestate section is 3434 bytes");

// Macroblock mode flags.
enum IpuMbFlags : u32 {
    IpuMbIntra = 1,
    IpuMbPattern = 2,
    IpuMbBackward = 4,
    IpuMbForward = 8,
    IpuMbQuant = 16,
    IpuMbFieldDct = 32,
    IpuMbFrameMotion = 0x80,
};

// IPU_CTRL bits.
enum IpuCtrlBits : u32 {
    IpuCtrlEcd = 1u << 14,
    IpuCtrlScd = 1u << 15,
    IpuCtrlRst = 1u << 30,
    IpuCtrlBusy = 1u << 31,
};

struct IpuUnitState {
    IpuInFifo in;
    IpuOutFifo out;
    IpuBitStream bits;
    IpuCommandState cmd;
    IpuDecoderState dec;
    u16 vqClut[16];
    u8 threshold[2];       // TH0, TH1
    u32 codedBlockPattern; // stored at the end of every BDEC macroblock and IDEC slice
    u128 indx4[8];         // nothing writes it; PACK sends it with OFM 0
};
extern IpuUnitState ipu;

// MPEG-2's non-linear quantiser scale, by the 5-bit scale code.
extern const u8 ipuNonLinearQuantScale[32];

// ---- FIFOs ----
int ipuInFifoPush(int count, const u128* source);
int ipuInFifoPop(u128* dest);
int ipuOutFifoWrite(int count, const u128* source);
void ipuOutFifoRead(int count, u128* dest);
// A ring's slot of a word index, and the index one quadword on. The indexes are masked at
// use: a raw register write or a loaded state can never move a copy outside the ring.
static __fi u32 ipuFifoSlot(u32 wordIndex) {
    return (wordIndex & 28) >> 2;
}
static __fi void ipuFifoAdvance(u32& wordIndex) {
    wordIndex = (wordIndex + 4) & 28;
}

// OFC, the quadwords the output FIFO holds. Inline with the pop: a guest decoder reads the
// port one quadword at a time, each of its reads a pop.
static __fi u32 ipuOutFifoCount() {
    // A raw 64-bit write of IPU_CTRL can store any OFC; the ring holds at most 8.
    const u32 ofc = (eeHwReg32(EeHwAddr::IpuCtrl) >> 4) & 0xF;
    return ofc < 8 ? ofc : 8;
}
// The output FIFO's next quadword into `dest`; an empty FIFO reads as zeros, never as
// whatever the caller's buffer held.
static __fi void ipuOutFifoPop(u128* dest) {
    const u32 held = ipuOutFifoCount();
    if (held == 0) {
        *dest = u128{};
        return;
    }
    *dest = ipu.out.data[ipuFifoSlot(ipu.out.readPos)];
    ipuFifoAdvance(ipu.out.readPos);
    u32& ctrl = eeHwReg32(EeHwAddr::IpuCtrl);
    ctrl = (ctrl & ~0xF0u) | ((held - 1) << 4);
}

// ---- command engine and resets ----
// The IPU decoder's settings taken from IPU_CTRL and the command word at IDEC and BDEC.
struct IpuDecoderSetup {
    u32 command; // 1 IDEC, 2 BDEC
    bool mpeg1;
    u32 pictureCodingType;
    bool intraVlcFormat;
    bool qScaleType;
    u32 intraDcPrecision;
    bool alternateScan;
    u32 quantiserScale; // IDEC: the scale code; BDEC: the scale
    bool idecFlags[4];  // IDEC only
    bool dctType;
    u32 macroblockType; // BDEC only
};

void ipuResumeCommand();
void ipuCmdBclr(u32 command);
void ipuStartDecoder(const IpuDecoderSetup& setup);
void ipuSetThresholds(u8 low, u8 high);
void ipuSoftReset();
void ipuResetAll();

// ---- the bit reader (used by the commands and the tests) ----
bool ipuBitsEnsure(u32 bits);
u32 ipuBitsPeek32(); // the next 32 bits, exact; valid after ipuBitsEnsure(32)
void ipuBitsAdvance(u32 bits);
bool ipuGetBits8(u8* value);
bool ipuGetBits64(u8* dest);

// ---- decoders (the caller ensured the bits) ----
u32 ipuDecodeMbai();
u32 ipuDecodeMbModes();
u32 ipuDecodeCbp();
u32 ipuDecodeQuantScale();
s32 ipuDecodeDcLuma();
s32 ipuDecodeDcChroma();

// ---- block decoding ----
// Index of natural coefficient position p (row p >> 3, column p & 7) in Block.
static constexpr u32 ipuStorageIndex(u32 p) {
    return ((p & 0x36) >> 1) | ((p & 0x09) << 2);
}
bool ipuDecodeIntraBlock();
bool ipuDecodeNonIntraBlock();
// Set by tests only: every coefficient code read on its own through the general decoder,
// one per ensure, the form the decoders' loop over held codes must equal. Core thread.
extern bool ipuCoefficientsStepwise;
// The integer IDCT over Block in storage order; leaves Block in natural order.
void ipuIdct(s16 block[64]);
// The same IDCT one row and column at a time: the form the SSE2 one must equal.
void ipuIdctScalar(s16 block[64]);
