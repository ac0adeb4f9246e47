#pragma once

// Helpers for tests of the EE memory map: host memory below 0x80000000 to map as guest
// memory and handler sets that record every call.

#include "Vtlb.h"

#include "ConsoleCapture.h"
#include "LowHostBuffer.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

// Handler sets (__ealign, as generated code calls them) that record (id, size, direction, physical
// address, value) and answer reads with a value derived from the address, so that a wrong address
// shows in the result.
struct HandlerRecorder {
    struct Call {
        VtlbHandler id;
        VtlbAccessSize size;
        VtlbDirection dir;
        u32 addr;
        u64 value; // written value (low 64 bits of 128-bit writes)
        bool operator==(const Call& o) const {
            return id == o.id && size == o.size && dir == o.dir && addr == o.addr &&
                   value == o.value;
        }
    };
    static inline std::vector<Call> calls;
    static inline VtlbHandler slotIds[8];
    static inline int slotsUsed = 0;

    static void Reset() { calls.clear(); }
    static u64 ReadValue(u32 addr, VtlbAccessSize size) {
        const u64 v =
            (static_cast<u64>(addr) * 0x9E3779B97F4A7C15ull) ^ (static_cast<u64>(size) << 60);
        switch (size) {
        case VtlbSize8:
            return v & 0xFF;
        case VtlbSize16:
            return v & 0xFFFF;
        case VtlbSize32:
            return v & 0xFFFFFFFF;
        default:
            return v;
        }
    }
    static void Record(int slot, VtlbAccessSize size, VtlbDirection dir, u32 addr, u64 value) {
        calls.push_back(Call{slotIds[slot], size, dir, addr, value});
    }
};

template <size_t Slot> struct RecordingSet {
    static mem8_t __fastcall __ealign R8(u32 a) {
        HandlerRecorder::Record(Slot, VtlbSize8, VtlbRead, a, 0);
        return static_cast<mem8_t>(HandlerRecorder::ReadValue(a, VtlbSize8));
    }
    static mem16_t __fastcall __ealign R16(u32 a) {
        HandlerRecorder::Record(Slot, VtlbSize16, VtlbRead, a, 0);
        return static_cast<mem16_t>(HandlerRecorder::ReadValue(a, VtlbSize16));
    }
    static mem32_t __fastcall __ealign R32(u32 a) {
        HandlerRecorder::Record(Slot, VtlbSize32, VtlbRead, a, 0);
        return static_cast<mem32_t>(HandlerRecorder::ReadValue(a, VtlbSize32));
    }
    static void __fastcall __ealign R64(u32 a, mem64_t* d) {
        HandlerRecorder::Record(Slot, VtlbSize64, VtlbRead, a, 0);
        *d = HandlerRecorder::ReadValue(a, VtlbSize64);
    }
    static void __fastcall __ealign R128(u32 a, mem128_t* d) {
        HandlerRecorder::Record(Slot, VtlbSize128, VtlbRead, a, 0);
        d->lo = HandlerRecorder::ReadValue(a, VtlbSize128);
        d->hi = ~d->lo;
    }
    static void __fastcall __ealign W8(u32 a, mem8_t v) {
        HandlerRecorder::Record(Slot, VtlbSize8, VtlbWrite, a, v);
    }
    static void __fastcall __ealign W16(u32 a, mem16_t v) {
        HandlerRecorder::Record(Slot, VtlbSize16, VtlbWrite, a, v);
    }
    static void __fastcall __ealign W32(u32 a, mem32_t v) {
        HandlerRecorder::Record(Slot, VtlbSize32, VtlbWrite, a, v);
    }
    static void __fastcall __ealign W64(u32 a, const mem64_t* v) {
        HandlerRecorder::Record(Slot, VtlbSize64, VtlbWrite, a, *v);
    }
    static void __fastcall __ealign W128(u32 a, const mem128_t* v) {
        HandlerRecorder::Record(Slot, VtlbSize128, VtlbWrite, a, v->lo ^ v->hi);
    }

    static void RegisterAs(VtlbHandler id) {
        HandlerRecorder::slotIds[Slot] = id;
        VtlbRegisterHandler(id, R8, R16, R32, R64, R128, W8, W16, W32, W64, W128);
    }
};

// Makes `id` record its calls (one of eight slots, reused in turn).
template <size_t... Slots> constexpr auto RecordingRegistrars(std::index_sequence<Slots...>) {
    return std::array<void (*)(VtlbHandler), sizeof...(Slots)>{&RecordingSet<Slots>::RegisterAs...};
}

inline void RecordInto(VtlbHandler id) {
    static constexpr auto registrars = RecordingRegistrars(std::make_index_sequence<8>());
    registrars[HandlerRecorder::slotsUsed++ % registrars.size()](id);
}

inline VtlbHandler RegisterRecordingHandler() {
    const VtlbHandler id = VtlbNewHandler();
    RecordInto(id);
    return id;
}
