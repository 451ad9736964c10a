// How the bootloaders are told apart by what they answer, and where each
// one's own section begins on the boards it ships on: a table of the
// answers the facts give, and of the boards.
#include "bootloader/BootloaderBuilds.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::HasSubstr;

namespace {

struct Answers {
    const char* pszName;
    const char* pszSignOn;
    BYTE byMajor;
    BYTE byMinor;
    BYTE bySerialProgrammer;
    bool bKnown;
    BootloaderBuild build;
    const char* pszSaid;
};

class TellBuildTest : public testing::TestWithParam<Answers> {};

TEST_P(TellBuildTest, TheAnswersNameTheBuildOrWhatItIs)
{
    const Answers& answers = GetParam();
    BootloaderBuild build = BootloaderBuild::Mega2013;
    std::string strWhat;
    EXPECT_EQ(TellStk500v1Build(answers.pszSignOn, answers.byMajor, answers.byMinor, answers.bySerialProgrammer, build,
                                strWhat),
              answers.bKnown);
    if (answers.bKnown)
        EXPECT_EQ(build, answers.build);
    else
        EXPECT_THAT(strWhat, HasSubstr(answers.pszSaid));
}

INSTANTIATE_TEST_SUITE_P(Bootloaders, TellBuildTest,
                         testing::Values(Answers{"Optiboot44", "", 4, 4, 3, true, BootloaderBuild::Optiboot44, ""},
                                         Answers{"Optiboot8", "", 8, 0, 3, true, BootloaderBuild::OptibootLater, ""},
                                         Answers{"AtmegaBoot", "AVR ISP", 1, 16, 0, true, BootloaderBuild::AtmegaBoot,
                                                 ""},
                                         Answers{"IspSketch", "AVR ISP", 1, 18, 'S', false, {}, "--programmer arduino"},
                                         Answers{"OldOptiboot", "", 3, 0, 3, false, {}, "older than 4.4"},
                                         Answers{"Other", "STK500", 2, 1, 0, false, {}, "signing on as \"STK500\""}),
                         [](const testing::TestParamInfo<Answers>& info) { return std::string(info.param.pszName); });

platform::SerialPortInfo UsbPort(std::uint16_t wVendor, std::uint16_t wProduct)
{
    platform::SerialPortInfo port;
    port.wVendorId = wVendor;
    port.wProductId = wProduct;
    return port;
}

// The boards' table: the Uno's 512 bytes, 2 KB where the board is not
// known to be an Uno (the Nano's fuses), ATmegaBOOT's 2 KB, the Mega's
// from its high fuse; a chip no row has: not known.
TEST(BootSectionTest, EachBoardsSectionBeginsWhereItShips)
{
    const Signature atmega328p = {0x1E, 0x95, 0x0F};
    const Signature atmega168 = {0x1E, 0x94, 0x06};
    EXPECT_EQ(StkV1BootStart(BootloaderBuild::Optiboot44, atmega328p, UsbPort(0x2341, 0x0043)), 0x7E00U);
    EXPECT_EQ(StkV1BootStart(BootloaderBuild::Optiboot44, atmega328p, UsbPort(0x2A03, 0x0043)), 0x7E00U);
    EXPECT_EQ(StkV1BootStart(BootloaderBuild::Optiboot44, atmega328p, UsbPort(0x1A86, 0x7523)), 0x7800U);
    EXPECT_EQ(StkV1BootStart(BootloaderBuild::AtmegaBoot, atmega328p, UsbPort(0x0403, 0x6001)), 0x7800U);
    EXPECT_EQ(StkV1BootStart(BootloaderBuild::AtmegaBoot, atmega168, UsbPort(0x1A86, 0x7523)), 0x3800U);
    EXPECT_EQ(StkV1BootStart(BootloaderBuild::Optiboot44, atmega168, UsbPort(0x1A86, 0x7523)), 0U);
    EXPECT_EQ(StkV1BootStart(BootloaderBuild::Optiboot44, Signature{0x1E, 0x93, 0x07}, {}), 0U);
    EXPECT_EQ(MegaBootStart(0xD8), 0x3E000U);
    EXPECT_EQ(MegaBootStart(0xDA), 0x3F000U);
    EXPECT_EQ(MegaBootStart(0xDE), 0x3FC00U);
    EXPECT_EQ(KnownBoard(UsbPort(0x2341, 0x0042)), "Arduino Mega 2560");
    EXPECT_EQ(KnownBoard(UsbPort(0x0403, 0x6001)), "");
}

}  // namespace
