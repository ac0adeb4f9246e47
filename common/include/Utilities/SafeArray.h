#pragma once

// Named heap arrays of plain items. A failed allocation throws Exception::OutOfMemory with
// the array's name and the operation, instead of handing out a null pointer; a failed
// reallocation keeps the previous block and count.
//
// SafeArray: a resizable array sized exactly on request.
// SafeList: an array that grows in chunks and keeps a separate length of items in use.
//
// Items are moved by reallocation and copied bytewise: they must be plain data.

#include "MemcpyFast.h"
#include "ScopedAlloc.h"

#include <wx/string.h>

// Reallocates block to count items (allocates when it is null). Null when the heap fails or
// the count is negative or too large for the address space; the old block is then kept.
template <typename T> T* ReallocateItems(T* block, int count) {
    size_t bytes;
    if (count < 0 || !CheckedAllocSize(size_t(count), sizeof(T), bytes)) return nullptr;
    return static_cast<T*>(std::realloc(block, bytes));
}

template <typename T> class SafeArray {
    DeclareNoncopyableObject(SafeArray);

public:
    static constexpr int DefaultChunkSize = 0x1000 * sizeof(T);

    wxString Name; // names the array in out-of-memory reports
    int ChunkSize; // growth step in bytes

protected:
    T* m_ptr;
    int m_size; // count of items

    // Reallocates the block to newsize items (see ReallocateItems).
    virtual T* Reallocate(int newsize) { return ReallocateItems(m_ptr, newsize); }

public:
    explicit SafeArray(const wxChar* name = L"Unnamed")
        : Name(name ? name : L""), ChunkSize(DefaultChunkSize), m_ptr(nullptr), m_size(0) {}

    explicit SafeArray(int count, const wxChar* name = L"Unnamed")
        : Name(name ? name : L""), ChunkSize(DefaultChunkSize), m_ptr(nullptr), m_size(0) {
        if (count == 0) return;
        m_ptr = Reallocate(count);
        if (!m_ptr)
            ThrowOutOfMemory(Name,
                             wxString::Format(L"Called from 'SafeArray::ctor' [size=%d]", count));
        m_size = count;
    }

    virtual ~SafeArray() { std::free(m_ptr); }

    virtual SafeArray<T>* Clone() const {
        SafeArray<T>* copy = new SafeArray<T>(m_size);
        if (m_size > 0) FastMemcpy(copy->m_ptr, m_ptr, size_t(m_size) * sizeof(T));
        return copy;
    }

    // Frees the block; the array is then empty.
    void Dispose() {
        std::free(m_ptr);
        m_ptr = nullptr;
        m_size = 0;
    }

    // Resizes to exactly newsize items, keeping the items that fit.
    void ExactAlloc(int newsize) {
        if (newsize == m_size) return;
        if (newsize == 0) { // realloc to 0 bytes may free and return null: not a failure
            Dispose();
            return;
        }
        T* grown = Reallocate(newsize);
        if (!grown)
            ThrowOutOfMemory(
                Name,
                wxString::Format(L"Called from 'SafeArray::ExactAlloc' [oldsize=%d] [newsize=%d]",
                                 m_size, newsize));
        m_ptr = grown;
        m_size = newsize;
    }

    // Grows to at least newsize items; never shrinks.
    void MakeRoomFor(int newsize) {
        if (newsize > m_size) ExactAlloc(newsize);
    }

    bool IsDisposed() const { return m_ptr == nullptr; }
    int GetSize() const { return m_size; }
    int GetLength() const { return m_size; }
    int GetSizeInBytes() const { return m_size * int(sizeof(T)); }

    T* GetPtr(u32 idx = 0) { return m_ptr + idx; }
    const T* GetPtr(u32 idx = 0) const { return m_ptr + idx; }
    T* GetPtrEnd() { return m_ptr + m_size; }
    const T* GetPtrEnd() const { return m_ptr + m_size; }

    T& operator[](int idx) { return m_ptr[idx]; }
    const T& operator[](int idx) const { return m_ptr[idx]; }
};

template <typename T> class SafeList {
    DeclareNoncopyableObject(SafeList);

public:
    static constexpr int DefaultChunkSize = 0x80 * sizeof(T);

    wxString Name; // names the list in out-of-memory reports
    int ChunkSize; // spare items added whenever the list grows

protected:
    T* m_ptr;
    int m_allocsize; // items allocated
    int m_length;    // items in use

    virtual T* Reallocate(int newsize) { return ReallocateItems(m_ptr, newsize); }

    void ConstructItems(int from, int to) {
        for (T* item = m_ptr + from; item != m_ptr + to; ++item)
            new (item) T();
    }

public:
    explicit SafeList(const wxChar* name = L"Unnamed", int initialCount = 0)
        : Name(name ? name : L""), ChunkSize(DefaultChunkSize), m_ptr(nullptr), m_allocsize(0),
          m_length(0) {
        if (initialCount == 0) return;
        m_ptr = Reallocate(initialCount);
        if (!m_ptr)
            ThrowOutOfMemory(
                Name, wxString::Format(L"called from 'SafeList::ctor' [length=%d]", initialCount));
        m_allocsize = initialCount;
        ConstructItems(0, m_allocsize);
    }

    virtual ~SafeList() { std::free(m_ptr); }

    // A copy of the items in use, allocated to exactly their count.
    virtual SafeList<T>* Clone() const {
        SafeList<T>* copy = new SafeList<T>(L"Unnamed", m_length);
        if (m_length > 0) FastMemcpy(copy->m_ptr, m_ptr, size_t(m_length) * sizeof(T));
        // The copy's length covers the copied items, so that they are not lost to its users.
        copy->m_length = m_length;
        return copy;
    }

    // Ensures room for newlength items; when it must grow it adds ChunkSize spare items.
    void MakeRoomFor(int newlength) {
        if (newlength <= m_allocsize) return;
        const int oldalloc = m_allocsize;
        // Computed wide: a huge length plus the chunk must not wrap into a short block.
        const s64 wanted = s64(newlength) + ChunkSize;
        const int newalloc = wanted > 0x7fffffff ? -1 : int(wanted);
        T* grown = Reallocate(newalloc);
        if (!grown)
            ThrowOutOfMemory(
                Name,
                wxString::Format(L"Called from 'SafeList::MakeRoomFor' [oldlen=%d] [newlen=%d]",
                                 m_length, newlength));
        m_ptr = grown;
        m_allocsize = newalloc;
        ConstructItems(oldalloc, m_allocsize);
    }

    // Appends a copy of src; returns its index.
    int Add(const T& src) {
        MakeRoomFor(m_length + 1);
        m_ptr[m_length] = src;
        return m_length++;
    }

    // Appends a default item and returns it.
    T& New() {
        MakeRoomFor(m_length + 1);
        new (&m_ptr[m_length]) T();
        return m_ptr[m_length++];
    }

    // Makes every allocated item part of the list.
    void MatchLengthToAllocatedSize() { m_length = m_allocsize; }
    // Length back to 0; the allocation is kept for the next fill.
    void Clear() { m_length = 0; }

    void Dispose() {
        std::free(m_ptr);
        m_ptr = nullptr;
        m_allocsize = 0;
        m_length = 0;
    }

    int GetLength() const { return m_length; }
    int GetAllocSize() const { return m_allocsize; }
    int GetSizeInBytes() const { return m_length * int(sizeof(T)); }

    T* GetPtr(u32 idx = 0) { return m_ptr + idx; }
    const T* GetPtr(u32 idx = 0) const { return m_ptr + idx; }
    T& operator[](int idx) { return m_ptr[idx]; }
    const T& operator[](int idx) const { return m_ptr[idx]; }
};
