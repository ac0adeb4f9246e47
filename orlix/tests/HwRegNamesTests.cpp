// Register names over an address table: exact registers, reserved areas and FIFO halves.

#include "HwHandlers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks two lookups on EE hardware addresses: hwRegName, which gives a register's name, a unit's
// reserved name or null, and hwRegIsTraced, which gives a yes or no. Both are called directly with
// plain addresses, so no memory map or register setup is needed.
struct NameCase {
    u32 addr;
    const char* name; // null: no name
};

TEST(HwRegName, AddressTable) {
    // Ordinary registers match only their exact address: 0x10003001 is already reserved. FIFO
    // names cover their whole page, and in the IPU's page address bit 4 picks the side, so
    // 0x10007FE0 is output and 0x10007010 is input. The null rows lie just outside the named
    // ranges.
    const NameCase cases[] = {
        {0x0FFFFFFC, nullptr},
        {0x10000000, "RCNT0_COUNT"},
        {0x10000004, "RCNT0_reserved"},
        {0x10000830, "RCNT1_HOLD"},
        {0x10001030, "RCNT2_reserved"}, // counters 2 and 3 have no HOLD
        {0x10001820, "RCNT3_TARGET"},
        {0x10002030, "IPU_TOP"},
        {0x10002040, "IPU_reserved"},
        {0x10003001, "GIF_reserved"},
        {0x10003020, "GIF_STAT"},
        {0x10003030, "GIF_reserved"},
        {0x100030A0, "GIF_P3TAG"},
        {0x100038A0, "VIF0_reserved"},
        {0x100038D0, "VIF0_ITOP"},
        {0x10003970, "VIF0_COL3"},
        {0x10003CA0, "VIF1_BASE"},
        {0x10003CE0, "VIF1_TOP"},
        {0x10003D00, "VIF1_ROW0"},
        {0x10003FF0, "VIF1_reserved"},
        {0x10004000, "VIF0_FIFO"},
        {0x10005FFC, "VIF1_FIFO"},
        {0x10006000, "GIF_FIFO"},
        {0x10007000, "IPUout_FIFO"},
        {0x10007010, "IPUin_FIFO"},
        {0x10007FE0, "IPUout_FIFO"},
        {0x10008050, "VIF0_ASR1"},
        {0x10008060, "VIF0dma_reserved"},
        {0x1000A030, "GIF_TADR"},
        {0x1000B030, "fromIPU_TADR"},
        {0x1000B400, "toIPU_CHCR"},
        {0x1000B3F0, "fromIPU_reserved"},
        {0x1000C030, "SIF0dma_reserved"},
        {0x1000C430, "SIF1_TADR"},
        {0x1000C820, "SIF2_QWC"},
        {0x1000D030, "fromSPR_reserved"},
        {0x1000D080, "fromSPR_SADR"},
        {0x1000D430, "toSPR_TADR"},
        {0x1000D480, "toSPR_SADR"},
        {0x1000E060, "DMAC_STADR"},
        {0x1000E070, "DMAC_reserved"},
        {0x1000F010, "INTC_MASK"},
        {0x1000F020, "INTC_reserved"},
        {0x1000F150, "SIO_BGR"},
        {0x1000F180, "SIO_TXFIFO"},
        {0x1000F184, "SIO_reserved"},
        {0x1000F1C0, "SIO_RXFIFO"},
        {0x1000F260, "SBUS_F260"},
        {0x1000F3F0, "SBUS_reserved"},
        {0x1000F440, "MCH_DRD"},
        {0x1000F400, "MCH_reserved"},
        {0x1000F520, "DMAC_ENABLER"},
        {0x1000F590, "DMAC_ENABLEW"},
        {0x1000F5FF, "DMACext_reserved"},
        {0x1000F600, nullptr},
        {0x10010000, nullptr},
    };
    for (const NameCase& c : cases) {
        const char* got = hwRegName(c.addr);
        // Hex, so that a failing address reads as it does in the table.
        SCOPED_TRACE(::testing::Message() << std::hex << c.addr);
        // A std::string must not be built from null, so a missing name is compared as the text
        // "(null)" and the failure stays readable.
        if (c.name)
            EXPECT_EQ(std::string(c.name), got ? std::string(got) : std::string("(null)"));
        else
            EXPECT_EQ(nullptr, got);
    }
}

TEST(HwRegName, TracedAddresses) {
    // Counter 0's area is left out up to 0x100007FC, and tracing starts with counter 1 at
    // 0x10000800.
    EXPECT_FALSE(hwRegIsTraced(0x10000000));
    EXPECT_FALSE(hwRegIsTraced(0x100007FC));
    EXPECT_TRUE(hwRegIsTraced(0x10000800));
    EXPECT_FALSE(hwRegIsTraced(0x1000F000));
    EXPECT_FALSE(hwRegIsTraced(0x1000F010));
    // Between two untraced registers, this address shows that page F's exceptions are single
    // addresses and not a range.
    EXPECT_TRUE(hwRegIsTraced(0x1000F004));
    EXPECT_FALSE(hwRegIsTraced(0x1000F240));
    EXPECT_TRUE(hwRegIsTraced(0x1000F400));
}

} // namespace
