#pragma once

// Dispatch tables of the disassemblers, built at compile time from the slots that hold a
// printer: every other slot holds the table's printer of unassigned encodings, and an
// index out of range or a slot given twice stops the build.

#include "Utilities/Dependencies.h"

#include <array>
#include <cstddef>
#include <initializer_list>

template <typename Printer>
struct DisasmSlot {
    u32 index;
    Printer printer;
};

template <typename Printer>
constexpr DisasmSlot<Printer> disasmSlot(u32 index, Printer printer) {
    return DisasmSlot<Printer>{index, printer};
}

template <size_t N, typename Printer>
constexpr std::array<Printer, N> disasmBuildTable(Printer unassigned,
                                                  std::initializer_list<DisasmSlot<Printer>> slots) {
    std::array<Printer, N> table{};
    for (size_t i = 0; i < N; ++i)
        table[i] = unassigned;
    for (const DisasmSlot<Printer>& s : slots) {
        if (s.index >= N) throw "disassembly table index out of range";
        if (table[s.index] != unassigned) throw "disassembly table slot given twice";
        table[s.index] = s.printer;
    }
    return table;
}
