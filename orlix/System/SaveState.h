#pragma once

// The savestate byte stream as far as the plugin blocks need it: one buffer, one position,
// and one copy routine that either appends bytes (SaveStateWriter) or reads them back
// (SaveStateReader). The same sequence of FreezeBytes calls runs in both directions, so the
// order of the calls is the format.

#include "Utilities/Dependencies.h"
#include "Utilities/SafeArray.h"

typedef SafeArray<u8> VmStateBuffer;

class StateFreezeBase {
    DeclareNoncopyableObject(StateFreezeBase);

public:
    virtual ~StateFreezeBase() = default;

    // Writer: appends size bytes from data, growing the buffer to exactly position + size.
    // Reader: copies size bytes to data; a range past the buffer's end throws
    // Exception::SaveStateLoadError and copies nothing.
    virtual void FreezeBytes(void* data, int size) = 0;
    virtual bool IsWriting() const = 0;
    bool IsReading() const { return !IsWriting(); }

    s32 Position() const { return m_position; }
    // Moves the position past a block that was written or read in place.
    void CommitBlock(int size) { m_position += size; }
    VmStateBuffer& GetBuffer() { return *m_memory; }
    // Bytes from the position to the buffer's end.
    s32 Remaining() const { return m_memory->GetSizeInBytes() - m_position; }

protected:
    explicit StateFreezeBase(VmStateBuffer& memory) : m_memory(&memory) {}

    VmStateBuffer* m_memory; // not owned
    s32 m_position = 0;
};

class SaveStateWriter : public StateFreezeBase {
public:
    explicit SaveStateWriter(VmStateBuffer& memory) : StateFreezeBase(memory) {}
    void FreezeBytes(void* data, int size) override;
    bool IsWriting() const override { return true; }
};

class SaveStateReader : public StateFreezeBase {
public:
    explicit SaveStateReader(VmStateBuffer& memory) : StateFreezeBase(memory) {}
    void FreezeBytes(void* data, int size) override;
    bool IsWriting() const override { return false; }
};
