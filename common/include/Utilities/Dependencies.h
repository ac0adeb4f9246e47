#pragma once

// Basic types and compiler helpers shared by every part of Orlix.

#include <cstddef>
#include <cstdint>
#include <cstring>

// Generated code, guest memory layout and the frozen structures all assume a 32-bit host.
static_assert(sizeof(void*) == 4, "Orlix is built as a 32-bit x86 program (-m32)");

typedef std::int8_t s8;
typedef std::int16_t s16;
typedef std::int32_t s32;
typedef std::int64_t s64;
typedef std::uint8_t u8;
typedef std::uint16_t u16;
typedef std::uint32_t u32;
typedef std::uint64_t u64;
typedef std::uintptr_t uptr;
typedef std::intptr_t sptr;

// A 128-bit value as four 32-bit lanes (the guest's quadword); plain data, no alignment
// of its own so that it can sit at any offset of a frozen structure.
union u128 {
    struct {
        u64 lo;
        u64 hi;
    };
    u64 _u64[2];
    u32 _u32[4];
    u16 _u16[8];
    u8 _u8[16];

    static u128 From64(u64 src) {
        u128 retval;
        retval.lo = src;
        retval.hi = 0;
        return retval;
    }
    static u128 From32(u32 src) {
        u128 retval;
        retval._u32[0] = src;
        retval._u32[1] = 0;
        retval.hi = 0;
        return retval;
    }
    bool operator==(const u128& right) const { return lo == right.lo && hi == right.hi; }
    bool operator!=(const u128& right) const { return !(*this == right); }
};
static_assert(sizeof(u128) == 16, "u128 must be 16 bytes");

union s128 {
    struct {
        s64 lo;
        s64 hi;
    };
    s64 _s64[2];
    s32 _s32[4];
    s16 _s16[8];
    s8 _s8[16];
};
static_assert(sizeof(s128) == 16, "s128 must be 16 bytes");

#define __fi __attribute__((always_inline)) inline
#define __ri __attribute__((noinline))
#define __noinline __attribute__((noinline))
#define __aligned(n) __attribute__((aligned(n)))
#define __aligned16 __attribute__((aligned(16)))
#define __aligned32 __attribute__((aligned(32)))
#define __pagealigned __attribute__((aligned(4096)))
// Functions called from generated code take their arguments in ECX and EDX.
#define __fastcall __attribute__((fastcall))
// Entry points reachable from generated code realign the stack for SSE spills.
#define __ealign __attribute__((force_align_arg_pointer))
#define __unused_ __attribute__((unused))

#define likely(x) __builtin_expect(!!(x), 1)
#define unlikely(x) __builtin_expect(!!(x), 0)

#define ArraySize(x) (sizeof(x) / sizeof((x)[0]))

static const int __pagesize = 4096;

// Host-page rounding of sizes and addresses.
template <typename T>
constexpr T PageAlignUp(T value) {
    return (value + (T)(__pagesize - 1)) & ~(T)(__pagesize - 1);
}
template <typename T>
constexpr T PageAlignDown(T value) {
    return value & ~(T)(__pagesize - 1);
}

// A plain function of no arguments and no result: the work that the thread-crossing calls
// carry.
typedef void FnType_Void();

// Makes a class non-copyable.
#define DeclareNoncopyableObject(classname) \
public:                                     \
    classname(const classname&) = delete;   \
    classname& operator=(const classname&) = delete
