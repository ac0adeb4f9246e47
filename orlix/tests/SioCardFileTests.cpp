// A memory-card page written and read by the SIO's card commands lands in the card file on
// disk: the SIO on the IOP's memory map, the process's plugin manager with the project's
// recording plugins, and the built-in memory-card component over a temporary folder.

#include "HostTools.h"
#include "McdFile.h"
#include "SioTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using namespace SioTest;

std::string& CardPath() {
    static std::string path;
    return path;
}

class SioCardFileTest : public ::testing::Test {
protected:
    CapturedConsole console;
    IopTestMachine machine;
    RecordingSet rec;
    HostTools::TempDir dir;
    u16 savedFlags = 0;

    void SetUp() override {
        ASSERT_TRUE(machine.ok());
        ASSERT_TRUE(dir.ok());
        savedFlags = EmuConfig.bitset;
        EmuConfig.MultitapPort0_Enabled = false;
        EmuConfig.MultitapPort1_Enabled = false;
        CardPath() = dir / "Mcd001.ps2";
        mcdAppSeams.GetMcdFilePath = [](uint index) {
            return index == 0 ? wxString::FromUTF8(CardPath().c_str()) : wxString();
        };
        mcdAppSeams.IsMcdEnabled = [](uint index) { return index == 0; };
        SysCorePlugins& plugins = GetCorePlugins();
        plugins.Load(rec.files);
        ASSERT_TRUE(plugins.AllLoaded());
        plugins.Init();
        plugins.Open();
        iopHwReset();
        TakeCalls();
    }
    void TearDown() override {
        SysCorePlugins& plugins = GetCorePlugins();
        plugins.Close();
        plugins.Shutdown();
        plugins.Unload();
        mcdAppSeams = {};
        EmuConfig.bitset = savedFlags;
        TakeCalls();
    }

    static std::vector<u8> Send(std::initializer_list<u8> bytes) {
        std::vector<u8> replies;
        for (u8 b : bytes) {
            iopMemStore8(Addr::SioData, b);
            replies.push_back(iopMemLoad8(Addr::SioData));
        }
        return replies;
    }
};

TEST_F(SioCardFileTest, CardCommandsReachTheCardFile) {
    if (HasFatalFailure()) return;
    ASSERT_TRUE(GetCorePlugins().McdIsPresent(0, 0)); // a blank card made at open
    iopMemStore16(Addr::SioCtrl, u16((0 << 13) | 2));

    // Page 5, then three bytes with their XOR, then the commit.
    Send({0x81, 0x21, 0x05, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00});
    Send({0x81, 0x42, 0x03, 0x11, 0x22, 0x44, 0x77, 0x00, 0x00});
    Send({0x81, 0x81, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});

    // The card file is plain pages of 528 bytes: the bytes are at page 5.
    std::vector<unsigned char> card;
    ASSERT_TRUE(HostTools::ReadFile(CardPath(), card));
    ASSERT_EQ(size_t(McdBlankCardBytes), card.size());
    EXPECT_EQ((std::vector<unsigned char>{0x11, 0x22, 0x44, 0xFF}),
              std::vector<unsigned char>(card.begin() + 5 * 528, card.begin() + 5 * 528 + 4));
    EXPECT_EQ(0xFF, card[5 * 528 - 1]);

    // Read back through the SIO: the data bytes come in order, then their XOR.
    Send({0x81, 0x21, 0x05, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00});
    const std::vector<u8> replies =
        Send({0x81, 0x43, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    const std::vector<u8> data = {0x11, 0x22, 0x44, 0x77};
    EXPECT_NE(replies.end(), std::search(replies.begin(), replies.end(), data.begin(), data.end()))
        << ::testing::PrintToString(replies);
}

} // namespace
