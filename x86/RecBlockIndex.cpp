// The block index shared by the recompilers (records and links); see RecBlockIndex.h.

#include "RecBlockIndex.h"

#include <algorithm>

// Keeps compiled blocks sorted by start address and patches the jumps between them. A jump is
// recorded whether or not its target is compiled yet, which lets a block added later claim it.
// Links are raw addresses of displacement fields, so that code must stay in place while they are
// recorded.
int RecBlockIndex::FindLast(u32 addr) const {
    if (blocks.empty()) return -1;
    auto it = std::upper_bound(blocks.begin(), blocks.end(), addr,
                               [](u32 a, const IopBlockRecord& b) { return a < b.startpc; });
    // With starts 0x100 and 0x200, both 0x180 and 0x80 give 0, so LinkJump compares startpc.
    if (it == blocks.begin()) return 0;
    return (int)(it - blocks.begin()) - 1;
}

IopBlockRecord& RecBlockIndex::AddBlock(u32 startpc, uptr fnptr) {
    auto it = std::upper_bound(blocks.begin(), blocks.end(), startpc,
                               [](u32 a, const IopBlockRecord& b) { return a < b.startpc; });
    it = blocks.insert(it, IopBlockRecord{startpc, (u32)fnptr, 0, 0});
    auto range = links.equal_range(startpc);
    for (auto l = range.first; l != range.second; ++l)
        WriteRel32(l->second, fnptr);
    // Valid only until blocks next changes.
    return *it;
}

void RecBlockIndex::LinkJump(u32 target, s32* field) {
    const int i = FindLast(target);
    const uptr to = (i >= 0 && blocks[i].startpc == target) ? blocks[i].fnptr : stub;
    WriteRel32((uptr)field, to);
    links.emplace(target, (uptr)field);
}

void RecBlockIndex::UnlinkTo(u32 target) {
    auto range = links.equal_range(target);
    for (auto l = range.first; l != range.second; ++l)
        WriteRel32(l->second, stub);
}
