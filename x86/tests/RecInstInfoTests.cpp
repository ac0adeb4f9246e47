// Per-instruction register information: reset values, the register lists and the scan for
// the next write.

#include "RecInstInfo.h"

#include <gtest/gtest.h>

#include <vector>

// Clear must overwrite all of the record, not just the usage arrays. The last loop runs from
// writeType to the end of the struct, so it also covers whatever is laid out after that array.
TEST(RecInstInfo, ClearKeepsEverythingLiveAndEmptiesTheLists) {
    RecInstInfo info;
    // 0xA5 differs from each value expected below (0x05, 0x01 and 0), so a byte that Clear skips
    // fails the test.
    std::memset(&info, 0xA5, sizeof(info));
    RecInstInfo::Clear(info);
    for (u8 usage : info.gprUsage)
        EXPECT_EQ(0x05, usage);
    for (u8 usage : info.fpuUsage)
        EXPECT_EQ(0x01, usage);
    EXPECT_EQ(0, info.otherUsage);
    const u8* rest = info.writeType;
    for (size_t i = 0; i < sizeof(info) - offsetof(RecInstInfo, writeType); ++i)
        EXPECT_EQ(0, rest[i]) << "byte " << i;
}

TEST(RecInstInfo, TheCurrentRecordBeforeAnyBlockSeesEveryRegisterLive) {
    for (int r = 0; r < RecGprUsageCount; ++r)
        EXPECT_TRUE(recGprIsLive(r) && recGprIsRead(r));
    for (int r = 0; r < RecFpuUsageCount; ++r)
        EXPECT_TRUE(recFprIsLive(r));
}

// A record has room for three writes and four reads, counted separately: after the fourth write is
// refused, reads still go in. The final loops show that a refused call leaves the earlier entries
// as they were.
TEST(RecInstInfo, AddRegAccessFillsFreeEntriesInOrderAndRefusesAFullList) {
    RecInstInfo info;
    RecInstInfo::Clear(info);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(RecInstInfo::AddRegAccess(info, 10 + i, true));
    EXPECT_FALSE(RecInstInfo::AddRegAccess(info, 20, true));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(RecInstInfo::AddRegAccess(info, 1 + i, false));
    EXPECT_FALSE(RecInstInfo::AddRegAccess(info, 20, false));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(RecRegTypeGpr, info.writeType[i]);
        EXPECT_EQ(10 + i, info.writeReg[i]);
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(RecRegTypeGpr, info.readType[i]);
        EXPECT_EQ(1 + i, info.readReg[i]);
    }
}

// The result is a distance counted from 1, so a write in block[2] gives 3, and 0 means no write
// was found within count records.
TEST(RecInstInfo, FindNextWriteCountsRecordsFromTheNextOne) {
    std::vector<RecInstInfo> block(4);
    for (RecInstInfo& r : block)
        RecInstInfo::Clear(r);
    RecInstInfo::AddRegAccess(block[0], 7, true); // the very next record writes 7
    RecInstInfo::AddRegAccess(block[2], 9, false);
    RecInstInfo::AddRegAccess(block[2], 8, true);
    RecInstInfo::AddRegAccess(block[2], 9, true); // the second entry of the third record
    // Set by hand because AddRegAccess files its entries as RecRegTypeGpr. Register 4 must then be
    // found with type 3 only.
    block[3].writeType[0] = 3;                    // another type, same number
    block[3].writeReg[0] = 4;

    // For register 9, the read in block[2] is passed over and its second write entry matches,
    // giving 3. With count 2 the search stops after block[1] and gives 0.
    struct Case {
        int reg, count, type, expected;
    } cases[] = {
        {7, 4, RecRegTypeGpr, 1}, {9, 4, RecRegTypeGpr, 3}, {9, 2, RecRegTypeGpr, 0},
        {7, 0, RecRegTypeGpr, 0}, {4, 4, RecRegTypeGpr, 0}, {4, 4, 3, 4},
        {5, 4, RecRegTypeGpr, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, RecInstInfo::FindNextWrite(c.reg, block.data(), c.count, c.type))
            << "reg " << c.reg << " count " << c.count << " type " << c.type;
}
