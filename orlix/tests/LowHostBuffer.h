#pragma once

// Anonymous read-write memory placed below host 0x80000000, as the memory map requires of
// direct-mapped pages (the heap of a 32-bit process may lie above it). Shared by the tests
// and the benchmarks of the memory map.

#include "Vtlb.h"

#include <sys/mman.h>

class LowHostBuffer {
public:
    explicit LowHostBuffer(u32 bytes) : m_size(bytes) {
        for (uptr hint = 0x30000000; hint < 0x7F000000 && !m_ptr; hint += 0x01000000) {
            void* p = mmap(reinterpret_cast<void*>(hint), bytes, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
            if (p == MAP_FAILED) continue;
            // A kernel that does not know the no-replace flag takes the address as a hint
            // only and may place the memory above the bound, where it would read as handler
            // entries.
            if (reinterpret_cast<uptr>(p) + bytes > GuestMemoryUpperBound) {
                munmap(p, bytes);
                continue;
            }
            m_ptr = static_cast<u8*>(p);
        }
    }
    ~LowHostBuffer() {
        if (m_ptr) munmap(m_ptr, m_size);
    }
    LowHostBuffer(const LowHostBuffer&) = delete;
    LowHostBuffer& operator=(const LowHostBuffer&) = delete;

    bool ok() const { return m_ptr != nullptr; }
    u8* ptr() const { return m_ptr; }
    u32 size() const { return m_size; }

private:
    u8* m_ptr = nullptr;
    u32 m_size;
};
