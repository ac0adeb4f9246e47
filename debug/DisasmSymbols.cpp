/*
 * Serves exact-address name lookups by scanning a table it borrows and never copies.
 */
#include "DisasmSymbols.h"

DisasmSymbol* disasmSymbols = nullptr;
s32 disasmSymbolCount = 0;

const char* disasmSymbolName(u32 address) {
    if (disasmSymbols == nullptr) return nullptr;
    // With duplicate addresses the earliest record wins; a negative count skips the loop.
    for (s32 i = 0; i < disasmSymbolCount; ++i)
        if (disasmSymbols[i].address == address) return disasmSymbols[i].name;
    return nullptr;
}

void disasmAppendSymbolName(std::string& output, u32 address) {
    if (const char* name = disasmSymbolName(address)) output += name;
}

void disasmSetSymbols(DisasmSymbol* symbols, s32 count) {
    disasmSymbols = symbols;
    disasmSymbolCount = count;
}
