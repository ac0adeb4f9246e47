// The "SPRdma" savestate section.

#include "SprState.h"

#include "Spr.h"

#include "Utilities/Exceptions.h"

#include <cstring>

namespace {

const char SectionName[] = "SPRdma";

// The section as it lies in the stream.
struct SprDmaSection {
    char tag[32]; // the name, zero-padded
    u8 spr0Finished;
    u8 spr1Finished;
    u8 mfifoTransferred[4];
};
static_assert(sizeof(SprDmaSection) == 32 + 1 + 1 + 4, "the SPRdma section is 38 bytes");

[[noreturn]] void Reject(StateFreezeBase& state, const wchar_t* why) {
    throw Exception::SaveStateLoadError(state.GetBuffer().Name)
        .SetDiagMsg(wxString(L"SPRdma section: ") + why);
}

} // namespace

void FreezeSprDma(StateFreezeBase& state) {
    SprDmaSection expected = {};
    std::memcpy(expected.tag, SectionName, sizeof(SectionName) - 1);

    if (state.IsWriting()) {
        SprDmaSection out = expected;
        out.spr0Finished = sprDma.Spr0Finished ? 1 : 0;
        out.spr1Finished = sprDma.Spr1Finished ? 1 : 0;
        std::memcpy(out.mfifoTransferred, &sprDma.SprMfifoTransferred, 4);
        state.FreezeBytes(&out, sizeof(out));
        return;
    }

    SprDmaSection in;
    state.FreezeBytes(&in, sizeof(in));
    if (std::memcmp(in.tag, expected.tag, sizeof(in.tag)) != 0)
        Reject(state, L"the section tag does not match.");
    // Only 0 and 1 are ever saved; anything else is a damaged file, not a flag value.
    if (in.spr0Finished > 1 || in.spr1Finished > 1)
        Reject(state, L"a flag byte is neither 0 nor 1.");
    sprDma.Spr0Finished = in.spr0Finished != 0;
    sprDma.Spr1Finished = in.spr1Finished != 0;
    std::memcpy(&sprDma.SprMfifoTransferred, in.mfifoTransferred, 4);
}
