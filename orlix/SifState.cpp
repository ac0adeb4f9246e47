// The "SIFdma" savestate section.

#include "SifState.h"

#include "Sif.h"

#include "Utilities/Exceptions.h"

#include <cstring>

namespace {

struct SifDmaSection {
    u8 sif0[sizeof(SifChannelState)];
    u8 sif1[sizeof(SifChannelState)];
};
static_assert(sizeof(SifDmaSection) == 560 + 560, "the SIFdma records are 1120 bytes");

[[noreturn]] void Reject(StateFreezeBase& state, const wchar_t* why) {
    throw Exception::SaveStateLoadError(state.GetBuffer().Name)
        .SetDiagMsg(wxString(L"SIFdma section: ") + why);
}

// The saved record as loose bytes: its flags are read as bytes before any of them is
// taken as a bool, and its ring positions are checked before a step indexes with them.
void CheckRecord(StateFreezeBase& state, const u8* raw) {
    const u8 flags[4] = {
        raw[offsetof(SifChannelState, ee.end)], raw[offsetof(SifChannelState, ee.busy)],
        raw[offsetof(SifChannelState, iop.end)], raw[offsetof(SifChannelState, iop.busy)]};
    for (u8 flag : flags)
        if (flag > 1) Reject(state, L"a flag byte is neither 0 nor 1.");
    s32 readPos, writePos, size;
    std::memcpy(&readPos, raw + offsetof(SifChannelState, fifo.readPos), 4);
    std::memcpy(&writePos, raw + offsetof(SifChannelState, fifo.writePos), 4);
    std::memcpy(&size, raw + offsetof(SifChannelState, fifo.size), 4);
    const s32 ring = static_cast<s32>(SifFifoWords);
    if (readPos < 0 || readPos >= ring || writePos < 0 || writePos >= ring)
        Reject(state, L"a FIFO position lies outside the ring.");
    if (size < 0 || size > ring) Reject(state, L"the FIFO size is outside 0-128.");
    if ((readPos + size) % ring != writePos)
        Reject(state, L"the FIFO size does not match its positions.");
}

} // namespace

void FreezeSifDma(StateFreezeBase& state) {
    if (state.IsWriting()) {
        SifDmaSection section;
        std::memcpy(section.sif0, &Sif0State, sizeof(Sif0State));
        std::memcpy(section.sif1, &Sif1State, sizeof(Sif1State));
        state.FreezeBytes(&section, sizeof(section));
        return;
    }

    SifDmaSection in;
    state.FreezeBytes(&in, sizeof(in));
    CheckRecord(state, in.sif0);
    CheckRecord(state, in.sif1);
    std::memcpy(&Sif0State, in.sif0, sizeof(Sif0State));
    std::memcpy(&Sif1State, in.sif1, sizeof(Sif1State));
    // The padding is not state: keep it zero whatever the file held.
    for (SifChannelState* sif : {&Sif0State, &Sif1State}) {
        std::memset(sif->ee.pad, 0, sizeof(sif->ee.pad));
        std::memset(sif->iop.pad, 0, sizeof(sif->iop.pad));
    }
}
