#pragma once

// One savestate section through the real stream: written into a fresh buffer, or read
// back from given bytes (a short or damaged section is the reader's to reject).

#include "System/SaveState.h"

#include <cstring>
#include <vector>

inline std::vector<u8> SaveSection(void (*freeze)(StateFreezeBase&)) {
    VmStateBuffer buffer(L"test state");
    SaveStateWriter writer(buffer);
    freeze(writer);
    return std::vector<u8>(buffer.GetPtr(), buffer.GetPtr() + writer.Position());
}

inline void LoadSection(void (*freeze)(StateFreezeBase&), const std::vector<u8>& bytes) {
    VmStateBuffer buffer(L"test state");
    buffer.MakeRoomFor(static_cast<int>(bytes.size()));
    if (!bytes.empty()) std::memcpy(buffer.GetPtr(), bytes.data(), bytes.size());
    SaveStateReader reader(buffer);
    freeze(reader);
}
