#pragma once

// Heap buffers owned by a scope, and holders of owned objects.
//
// ScopedAlloc takes its block from the general-purpose heap, ScopedAlignedAlloc a 16-byte
// aligned one. An allocation failure throws Exception::OutOfMemory naming the operation;
// a failed resize keeps the previous block and size. Items are plain data: they are moved
// by reallocation and copied bytewise.

#include "Dependencies.h"

#include <cstdlib>
#include <new>

#include <wx/string.h>

// Throws Exception::OutOfMemory with the allocation description and diagnostic text. Out of
// line so that the buffer templates need not see the exception classes.
[[noreturn]] void ThrowOutOfMemory(const wxString& description,
                                   const wxString& diagMsg = wxString());

// bytes := count * itemSize. False when the product does not fit the 32-bit address space:
// counts often come from files, and a wrapped product would give a short block.
bool CheckedAllocSize(size_t count, size_t itemSize, size_t& bytes);

// 16-byte (or other power-of-two) aligned blocks. pxAlignedRealloc keeps the first
// min(oldBytes, newBytes) bytes; on failure it returns null and leaves the old block alone.
void* pxAlignedMalloc(size_t bytes, size_t align);
void* pxAlignedRealloc(void* block, size_t newBytes, size_t oldBytes, size_t align);
void pxAlignedFree(void* block);

template <typename T> class BaseScopedAlloc {
    DeclareNoncopyableObject(BaseScopedAlloc);

protected:
    T* m_buffer = nullptr;
    u32 m_size = 0; // count of items

public:
    BaseScopedAlloc() = default;
    virtual ~BaseScopedAlloc() = default;

    // Frees the current block and allocates count items (none when count is 0); the
    // previous contents are lost.
    virtual void Alloc(size_t count) = 0;
    // Reallocates to count items keeping the contents.
    virtual void Resize(size_t count) = 0;

    size_t GetSize() const { return m_size; }
    size_t GetLength() const { return m_size; }
    size_t GetSizeInBytes() const { return size_t(m_size) * sizeof(T); }

    T* GetPtr(size_t idx = 0) const { return m_buffer + idx; }
    T& operator[](size_t idx) const { return m_buffer[idx]; }
};

// How a scoped buffer takes and gives back its block, and the names of its failures.
struct HeapBlockPolicy {
    static constexpr const wxChar* AllocName = L"ScopedAlloc";
    static constexpr const wxChar* ResizeName = L"ScopedAlloc::Resize";
    static void* Allocate(size_t bytes) { return std::malloc(bytes); }
    static void* Reallocate(void* block, size_t newBytes, size_t /*oldBytes*/) {
        return std::realloc(block, newBytes);
    }
    static void Free(void* block) { std::free(block); }
};

template <size_t Alignment> struct AlignedBlockPolicy {
    static constexpr const wxChar* AllocName = L"ScopedAlignedAlloc";
    static constexpr const wxChar* ResizeName = L"ScopedAlignedAlloc::Resize";
    static void* Allocate(size_t bytes) { return pxAlignedMalloc(bytes, Alignment); }
    static void* Reallocate(void* block, size_t newBytes, size_t oldBytes) {
        return pxAlignedRealloc(block, newBytes, oldBytes, Alignment);
    }
    static void Free(void* block) { pxAlignedFree(block); }
};

template <typename T, typename Policy> class PolicyScopedAlloc : public BaseScopedAlloc<T> {
    using BaseScopedAlloc<T>::m_buffer;
    using BaseScopedAlloc<T>::m_size;

public:
    explicit PolicyScopedAlloc(size_t count = 0) { Alloc(count); }
    ~PolicyScopedAlloc() override { Policy::Free(m_buffer); }

    void Alloc(size_t count) override {
        Release();
        if (count == 0) return;
        size_t bytes;
        if (CheckedAllocSize(count, sizeof(T), bytes))
            m_buffer = static_cast<T*>(Policy::Allocate(bytes));
        if (!m_buffer) ThrowOutOfMemory(Policy::AllocName);
        m_size = u32(count);
    }

    void Resize(size_t count) override {
        if (count == 0) { // a 0-byte reallocation may free and return null: not a failure
            Release();
            return;
        }
        size_t bytes;
        T* grown = nullptr;
        if (CheckedAllocSize(count, sizeof(T), bytes))
            grown =
                static_cast<T*>(Policy::Reallocate(m_buffer, bytes, size_t(m_size) * sizeof(T)));
        if (!grown) ThrowOutOfMemory(Policy::ResizeName);
        m_buffer = grown;
        m_size = u32(count);
    }

private:
    void Release() {
        Policy::Free(m_buffer);
        m_buffer = nullptr;
        m_size = 0;
    }
};

template <typename T> class ScopedAlloc : public PolicyScopedAlloc<T, HeapBlockPolicy> {
public:
    explicit ScopedAlloc(size_t count = 0) : PolicyScopedAlloc<T, HeapBlockPolicy>(count) {}
};

template <typename T, size_t Alignment = 16>
class ScopedAlignedAlloc : public PolicyScopedAlloc<T, AlignedBlockPolicy<Alignment>> {
public:
    explicit ScopedAlignedAlloc(size_t count = 0)
        : PolicyScopedAlloc<T, AlignedBlockPolicy<Alignment>>(count) {}
};

// Deletes an owned object through a holder: the holder is cleared before the object's
// destructor runs, so code reached from that destructor never sees a dangling pointer.
template <typename T> void DeleteOwnedObject(T*& holder) {
    T* object = holder;
    holder = nullptr;
    delete object;
}

// Holds one object with a virtual destructor and deletes it when reset or destroyed.
template <typename T> class ScopedPtr {
    DeclareNoncopyableObject(ScopedPtr);

    T* m_ptr = nullptr;

public:
    ScopedPtr() = default;
    explicit ScopedPtr(T* ptr) : m_ptr(ptr) {}
    ~ScopedPtr() { DeleteOwnedObject(m_ptr); }

    // Deletes the held object (unless it is ptr itself) and holds ptr.
    ScopedPtr& Reassign(T* ptr = nullptr) {
        if (ptr != m_ptr) {
            DeleteOwnedObject(m_ptr);
            m_ptr = ptr;
        }
        return *this;
    }
    ScopedPtr& operator=(T* ptr) { return Reassign(ptr); }
    void Delete() { DeleteOwnedObject(m_ptr); }

    // Gives up ownership without deleting.
    T* DetachPtr() {
        T* ptr = m_ptr;
        m_ptr = nullptr;
        return ptr;
    }

    T* GetPtr() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    T& operator*() const { return *m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }
    bool operator!() const { return m_ptr == nullptr; }
};
