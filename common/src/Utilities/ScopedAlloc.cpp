// Out-of-line helpers of the named and scoped buffers.

#include "Utilities/ScopedAlloc.h"

#include "Utilities/Exceptions.h"

void ThrowOutOfMemory(const wxString& description, const wxString& diagMsg) {
    throw Exception::OutOfMemory(description).SetDiagMsg(diagMsg);
}

// True when the product fits. On overflow the result is false and bytes holds the wrapped product,
// which must not be used.
bool CheckedAllocSize(size_t count, size_t itemSize, size_t& bytes) {
    return !__builtin_mul_overflow(count, itemSize, &bytes);
}

void* pxAlignedMalloc(size_t bytes, size_t align) {
    void* block = nullptr;
    if (align < sizeof(void*)) align = sizeof(void*);
    // posix_memalign needs a power of two that is a multiple of the pointer size. Asking for 0
    // bytes allocates 1, so null means failure alone.
    if (posix_memalign(&block, align, bytes ? bytes : 1) != 0) return nullptr;
    return block;
}

void* pxAlignedRealloc(void* block, size_t newBytes, size_t oldBytes, size_t align) {
    void* grown = pxAlignedMalloc(newBytes, align);
    // The old block is still intact here and stays with the caller.
    if (!grown) return nullptr;
    if (block) {
        std::memcpy(grown, block, oldBytes < newBytes ? oldBytes : newBytes);
        std::free(block);
    }
    return grown;
}

void pxAlignedFree(void* block) {
    std::free(block);
}
