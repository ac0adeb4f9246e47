#pragma once

// The block index of a recompiler: the compiled blocks in ascending order of their start
// (identity) address, and the recorded jumps between them, so that compiling a block
// re-points every jump already aimed at its start and invalidating it aims them back at
// the compile stub. Core thread only.

#include "Utilities/Dependencies.h"

#include <cstring>
#include <map>
#include <vector>

struct IopBlockRecord {
    u32 startpc;  // identity start address
    u32 fnptr;    // host code address
    u16 x86size;  // guest words covered (instruction count)
    u16 codeSize; // host code size in bytes
};
static_assert(sizeof(IopBlockRecord) == 12, "a block record is 12 bytes");
// The same record serves the EE recompiler.
typedef IopBlockRecord RecBlockRecord;

class RecBlockIndex {
public:
    std::vector<IopBlockRecord> blocks;
    // Target identity address -> the rel32 field of a JMP recorded as aimed at it.
    std::multimap<u32, uptr> links;
    uptr stub = 0;

    // The last record whose start is not above addr (0 when all are), -1 when empty.
    int FindLast(u32 addr) const;
    // Inserts a record in address order and re-points the links to that start at the code.
    IopBlockRecord& AddBlock(u32 startpc, uptr fnptr);
    // Aims the rel32 field at the block starting exactly at target, else at the stub, and
    // records the link.
    void LinkJump(u32 target, s32* field);
    // Aims every link recorded for target at the stub.
    void UnlinkTo(u32 target);
    // Aims the links of the record's start at the stub (they stay recorded, so that a new
    // block there takes them again) and erases the record.
    void Remove(int index) {
        UnlinkTo(blocks[index].startpc);
        blocks.erase(blocks.begin() + index);
    }
    void Reset() {
        blocks.clear();
        links.clear();
    }

    // Displacement fields sit at any byte of the code.
    static void WriteRel32(uptr field, uptr target) {
        const s32 rel = (s32)(target - (field + 4));
        std::memcpy(reinterpret_cast<void*>(field), &rel, 4);
    }
};
