// The block index on a byte buffer standing for generated code: the search, and the
// displacement fields that links, new blocks and removals write.

#include "RecBlockIndex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

namespace {

class BlockIndex : public ::testing::Test {
protected:
    alignas(16) u8 code[64] = {};
    RecBlockIndex index;
    static constexpr uptr Stub = 0x10000;

    void SetUp() override { index.stub = Stub; }
    s32* Field(int at) { return reinterpret_cast<s32*>(code + at); }
    // Where the jump whose displacement is at `at` lands.
    uptr TargetOf(int at) {
        s32 rel;
        std::memcpy(&rel, code + at, 4);
        return (uptr)(code + at + 4) + rel;
    }
    void Add(std::initializer_list<u32> starts) {
        for (u32 s : starts)
            index.AddBlock(s, 0x20000 + s).x86size = 4;
    }
};

TEST_F(BlockIndex, FindLast) {
    EXPECT_EQ(index.FindLast(0x100), -1) << "empty";
    Add({0x100, 0x200, 0x300});
    struct Case {
        u32 key;
        int found;
    } cases[] = {{0x50, 0},  {0x100, 0}, {0x1FC, 0},     {0x200, 1},
                 {0x2FF, 1}, {0x300, 2}, {0xFFFFFFFF, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(index.FindLast(c.key), c.found) << std::hex << c.key;
}

TEST_F(BlockIndex, LinksFollowTheirBlock) {
    Add({0x100});
    // Inside a block but not its start: the stub, and the link still counts.
    index.LinkJump(0x104, Field(0));
    EXPECT_EQ(TargetOf(0), Stub);
    EXPECT_EQ(index.links.count(0x104), 1u);
    // Linked before the block exists: every link is re-pointed by its AddBlock.
    index.LinkJump(0x400, Field(8));
    index.LinkJump(0x400, Field(16));
    EXPECT_EQ(TargetOf(8), Stub);
    index.AddBlock(0x400, 0x30000);
    EXPECT_EQ(TargetOf(8), 0x30000u);
    EXPECT_EQ(TargetOf(16), 0x30000u);
    // A second block with the same start is the one found and linked.
    index.AddBlock(0x400, 0x38000);
    EXPECT_EQ(TargetOf(8), 0x38000u);
    EXPECT_EQ(index.blocks[index.FindLast(0x400)].fnptr, 0x38000u);
    index.LinkJump(0x400, Field(24));
    EXPECT_EQ(TargetOf(24), 0x38000u);
}

TEST_F(BlockIndex, RemovalSendsLinksToTheStubUntilTheBlockComesBack) {
    Add({0x100, 0x200});
    index.LinkJump(0x200, Field(0));
    EXPECT_EQ(TargetOf(0), 0x20200u);
    index.Remove(index.FindLast(0x200));
    EXPECT_EQ(TargetOf(0), Stub);
    ASSERT_EQ(index.blocks.size(), 1u);
    EXPECT_EQ(index.blocks[0].startpc, 0x100u);
    index.AddBlock(0x200, 0x40000);
    EXPECT_EQ(TargetOf(0), 0x40000u);
    index.Reset();
    EXPECT_TRUE(index.blocks.empty());
    EXPECT_TRUE(index.links.empty());
}

} // namespace
