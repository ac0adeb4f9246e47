#pragma once

// The symbol names the R5900 disassemblers print beside code addresses: one process-wide
// table of (address, name) records, searched linearly for an exact address. Nothing fills
// it yet, so every lookup finds no name and addresses print alone.
//
// Thread use: no lock; lookups only read, and the table is set before any disassembly.

#include "Utilities/Dependencies.h"

#include <string>

struct DisasmSymbol {
    u32 address; // EE virtual address
    char name[256];
};

// The table: null or a count of 0 or less means that there is none. Owned by whoever set it.
extern DisasmSymbol* disasmSymbols;
extern s32 disasmSymbolCount;

// The name of the first record whose address is exactly `address`; null when none.
const char* disasmSymbolName(u32 address);

// Appends that name, unchanged, when there is one; leaves `output` alone otherwise.
void disasmAppendSymbolName(std::string& output, u32 address);

// Installs a table (null and 0 remove it); the caller keeps the records alive while set.
void disasmSetSymbols(DisasmSymbol* symbols, s32 count);
