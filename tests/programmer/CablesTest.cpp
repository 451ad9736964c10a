// The cable table and the wiring strings users type: every row parses to
// the pins it lists, and every kind of bad wiring is refused with a message
// that names what is wrong.
#include "Cables.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Holds the cable table and the wiring parser to each other and to literal expectations.
// ParseCablePins returns an empty string and fills the given CableInfo when the wiring is good;
// otherwise it returns the message and leaves the wiring as it was. PinsText goes the other way,
// so a row can be written out, parsed again and compared with SameWiring. Two parameterized suites
// carry the literal rows and the refused strings, and the plain tests cover lookup, connectors and
// inversion. No test depends on another.
TEST(CablesTest, DefaultIsQuorixOwnCableAndEveryRowIsComplete)
{
    const CableInfo& cable = DefaultCable();
    EXPECT_EQ(cable.strName, "quorix");
    EXPECT_EQ(cable.PinsText(), "reset=3,sck=2,mosi=1,miso=10");
    std::set<std::string> names;
    for (const CableInfo& row : Cables()) {
        EXPECT_TRUE(names.insert(row.strName).second) << row.strName;
        const CableConnector on = row.connector;
        // The row's own connector decides which pins are outputs, since one number can differ
        // between them: pin 8 is an output on the parallel port but the CTS input on a serial one.
        EXPECT_TRUE(IsOutputPin(on, row.reset.nPin) && IsOutputPin(on, row.sck.nPin) && IsOutputPin(on, row.mosi.nPin))
            << row.strName;
        EXPECT_TRUE(IsInputPin(on, row.miso.nPin)) << row.strName;
        // Written out and read back, a row keeps every pin.
        CableInfo again;
        EXPECT_EQ(ParseCablePins(row.PinsText(), again), "") << row.strName;
        EXPECT_TRUE(again.SameWiring(row)) << row.strName;
    }
    // Adding or removing a row changes this count, and for a serial row also the 5 in
    // SerialWiringIsNoParallelWiring.
    EXPECT_EQ(names.size(), 21u);
}

// The pins are compared as text, so they must be spelled exactly as PinsText writes them: reset,
// sck, mosi, miso, then buff and vcc if present, without spaces, "~" before an inverted pin and
// "serial:" in front for a serial cable.
struct RowCase {
    const char* pszName;
    const char* pszPins;
};

class CableRowTest : public testing::TestWithParam<RowCase> {};

TEST_P(CableRowTest, HasTheWiringOfItsName)
{
    const CableInfo* pCable = FindCable(GetParam().pszName);
    // ASSERT rather than EXPECT, because the next line dereferences the pointer.
    ASSERT_NE(pCable, nullptr);
    EXPECT_EQ(pCable->PinsText(), GetParam().pszPins);
}

// Typed out here independently of the table: the round trip in the first test would still pass if
// a row listed a wrong but valid pin.
INSTANTIATE_TEST_SUITE_P(Rows, CableRowTest,
                         testing::Values(RowCase{"STK200", "reset=9,sck=6,mosi=7,miso=10,buff=4,5"},
                                         RowCase{"xil", "reset=4,sck=3,mosi=2,miso=13,buff=5,~6"},
                                         RowCase{"dapa", "reset=16,sck=1,mosi=2,miso=11,vcc=3"},
                                         RowCase{"atisp", "reset=~6,sck=~8,mosi=~7,miso=~10"},
                                         RowCase{"alf", "reset=7,sck=8,mosi=9,miso=10,buff=6,vcc=2,3,4,5"},
                                         RowCase{"89isp", "reset=17,sck=1,mosi=2,miso=10"},
                                         RowCase{"ponyser", "serial:reset=~3,sck=7,mosi=4,miso=8"},
                                         RowCase{"siprog", "serial:reset=~3,sck=7,mosi=4,miso=8"},
                                         RowCase{"dasa", "serial:reset=7,sck=4,mosi=3,miso=8"},
                                         RowCase{"dasa3", "serial:reset=~4,sck=7,mosi=3,miso=8"},
                                         RowCase{"c2n232i", "serial:reset=4,sck=~7,mosi=~3,miso=~8"}),
                         [](const auto& info) {
                             // The names are plain pointers, so one side is made a std::string for
                             // == to compare text and not addresses.
                             return std::string(info.param.pszName == std::string("89isp") ? "isp89"
                                                                                           : info.param.pszName);
                         });

TEST(CablesTest, SerialWiringIsNoParallelWiring)
{
    CableInfo serial;
    // The prefix is accepted in capitals and with a space after the colon.
    ASSERT_EQ(ParseCablePins("SERIAL: reset=~3,sck=7,mosi=4,miso=8", serial), "");
    EXPECT_EQ(serial.connector, CableConnector::Serial);
    CableInfo parallel;
    ASSERT_EQ(ParseCablePins("reset=~3,sck=7,mosi=4,miso=10", parallel), "");
    // Pin 8 is no parallel input, so the parser would refuse it; copying it in afterwards makes
    // all four pins equal and leaves the connector as the only difference SameWiring can find.
    parallel.miso = serial.miso;
    EXPECT_FALSE(parallel.SameWiring(serial));
    EXPECT_EQ(CablesOn(CableConnector::Serial).size(), 5u);
    EXPECT_EQ(CablesOn(CableConnector::Parallel).front().strName, "quorix");
}

TEST(CablesTest, UnknownNameIsNoCable) { EXPECT_EQ(FindCable("stk500"), nullptr); }

TEST(CablesTest, GoodCustomWiringKeepsItsPinsAndInversions)
{
    CableInfo cable;
    cable.strName = "mine";
    // Blanks around an item are ignored, and an item without a key adds a pin to the key before
    // it: "buff=2,~3" gives the buffer pins 2 and inverted 3, until "vcc" starts the next list.
    ASSERT_EQ(ParseCablePins(" reset=~16 , sck=14,mosi=17,miso=~11,buff=2,~3,vcc=9", cable), "");
    // Parsing sets the wiring only; a name given beforehand stays.
    EXPECT_EQ(cable.strName, "mine");
    EXPECT_EQ(cable.reset, (CablePin{16, true}));
    EXPECT_EQ(cable.sck, (CablePin{14, false}));
    EXPECT_EQ(cable.mosi, (CablePin{17, false}));
    EXPECT_EQ(cable.miso, (CablePin{11, true}));
    EXPECT_EQ(cable.buffer, (std::vector<CablePin>{{2, false}, {3, true}}));
    EXPECT_EQ(cable.power, (std::vector<CablePin>{{9, false}}));
}

// The name becomes the test's suffix, so it must be unique and made of letters, digits or
// underscores; the message is matched in full.
struct BadCase {
    const char* pszName;
    const char* pszSpec;
    const char* pszMessage;
};

class BadWiringTest : public testing::TestWithParam<BadCase> {};

TEST_P(BadWiringTest, IsRefusedWithItsMessageAndLeavesTheCableAlone)
{
    // Starting from a filled cable lets a half-done parse show: in PinTwice, storing mosi=3 before
    // the check would replace the default's pin 1.
    CableInfo cable = DefaultCable();
    EXPECT_EQ(ParseCablePins(GetParam().pszSpec, cable), GetParam().pszMessage);
    EXPECT_TRUE(cable.SameWiring(DefaultCable()));
}

// Where a wiring has several bad pins, the message names the first: SerialWithParallelPins has
// both sck=2 and mosi=1 wrong for a serial port, and sck is reported. In PowerOnAUsedPin the 4 is
// free, so the complaint is about the second vcc pin.
INSTANTIATE_TEST_SUITE_P(
    Wirings, BadWiringTest,
    testing::Values(
        BadCase{"MisoOnAnOutput", "reset=3,sck=2,mosi=1,miso=4",
                "miso: pin 4 is not a status input (10, 11, 12, 13 or 15)"},
        BadCase{"ResetOnAnInput", "reset=10,sck=2,mosi=1,miso=11",
                "reset: pin 10 is not an output (2 to 9, 1, 14, 16 or 17)"},
        BadCase{"SckOnGround", "reset=3,sck=18,mosi=1,miso=10",
                "sck: pin 18 is not an output (2 to 9, 1, 14, 16 or 17)"},
        BadCase{"BufferOnAnInput", "reset=3,sck=2,mosi=1,miso=10,buff=12",
                "buff: pin 12 is not an output (2 to 9, 1, 14, 16 or 17)"},
        BadCase{"PinTwice", "reset=3,sck=2,mosi=3,miso=10", "mosi: pin 3 is already used by reset"},
        BadCase{"PowerOnAUsedPin", "reset=3,sck=2,mosi=1,miso=10,vcc=4,2", "vcc: pin 2 is already used by sck"},
        BadCase{"MissingMiso", "reset=3,sck=2,mosi=1", "no miso pin given"},
        BadCase{"MissingReset", "sck=2,mosi=1,miso=10", "no reset pin given"},
        BadCase{"UnknownKey", "reset=3,sck=2,mosi=1,miso=10,led=8",
                "unknown key 'led' (keys: reset, sck, mosi, miso, buff, vcc)"},
        BadCase{"LineTwice", "reset=3,sck=2,mosi=1,miso=10,sck=4", "sck is given twice"},
        BadCase{"NotANumber", "reset=three,sck=2,mosi=1,miso=10", "reset=three is not a pin number"},
        BadCase{"Garbage", "quorix", "'quorix' is not KEY=PIN (keys: reset, sck, mosi, miso, buff, vcc)"},
        BadCase{"EmptyItem", "reset=3,,sck=2,mosi=1,miso=10", "empty item in 'reset=3,,sck=2,mosi=1,miso=10'"},
        BadCase{"Empty", "",
                "no wiring given ([serial:]reset=PIN,sck=PIN,mosi=PIN,miso=PIN[,buff=PIN,...][,vcc=PIN,...])"},
        BadCase{"SerialMisoOnAnOutput", "serial:reset=3,sck=7,mosi=4,miso=4",
                "miso: pin 4 is not a serial port's input (1 DCD, 6 DSR, 8 CTS or 9 RI)"},
        BadCase{"SerialResetOnReceivedData", "serial:reset=2,sck=7,mosi=4,miso=8",
                "reset: pin 2 is not a serial port's output (3 TXD, 4 DTR or 7 RTS)"},
        BadCase{"SerialWithParallelPins", "serial:reset=3,sck=2,mosi=1,miso=10",
                "sck: pin 2 is not a serial port's output (3 TXD, 4 DTR or 7 RTS)"},
        BadCase{"SerialPower", "serial:reset=3,sck=7,mosi=4,miso=8,vcc=9",
                "vcc: a serial port drives only TXD, DTR and RTS, all taken by RESET, SCK and MOSI"},
        BadCase{"SerialNothing", "serial: ", "no wiring given after serial:"}),
    [](const auto& info) { return std::string(info.param.pszName); });

}  // namespace
