// The savestate byte stream's two directions.

#include "SaveState.h"

#include "Utilities/Exceptions.h"

#include <cstring>

void SaveStateWriter::FreezeBytes(void* data, int size) {
    if (size <= 0) return;
    m_memory->MakeRoomFor(m_position + size);
    std::memcpy(m_memory->GetPtr(m_position), data, size_t(size));
    m_position += size;
}

void SaveStateReader::FreezeBytes(void* data, int size) {
    if (size <= 0) return;
    // Compared against what remains, so that a huge size cannot wrap the sum.
    if (size > Remaining()) throw Exception::SaveStateLoadError(m_memory->Name);
    std::memcpy(data, m_memory->GetPtr(m_position), size_t(size));
    m_position += size;
}
