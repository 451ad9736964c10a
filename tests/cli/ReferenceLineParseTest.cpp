// The reference command line read in-process: every part id of the table by
// its short id and its full name in any case, the programmer ids and cable
// rows and what each opens, the -P forms, and the options as build tools
// write them (glued, as the next word, grouped flags, -B's forms, -U's
// fields with a file name that holds colons).
#include "ReferenceIds.h"
#include "ReferenceOptions.h"
#include "ReferencePorts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>

using testing::HasSubstr;

namespace {

// Checks in-process how the words of a reference command line become parts, programmers, ports and
// options, without starting the tool. The lookups hand back what they found and put any complaint
// in strError, so refusals are checked by their text. A port can be chosen only for a programmer
// already looked up, which is why the port form test makes both calls in that order. The option
// tests go through Parsed(), which first checks that the line is recognised as a reference line
// and then parses it.
std::string MixedCase(std::string strName)
{
    // Raises every second character from the first on, so "ATmega8" becomes "ATMeGa8" and "m328p"
    // becomes "M328P". The cast to unsigned char is needed because toupper is undefined for
    // negative values.
    for (std::size_t n = 0; n < strName.size(); n += 2)
        strName[n] = static_cast<char>(std::toupper(static_cast<unsigned char>(strName[n])));
    return strName;
}

// Both pszId and pszName are looked up, and either must lead to pszRow. The row differs from the
// name where a relative stands in: "t13" and "ATtiny13" both lead to ATtiny13A.
struct PartIdCase {
    const char* pszId;
    const char* pszName;
    // The row Quorix programs it with.
    const char* pszRow;
};

// The id table as the field's tools write it, and the rows each names.
const PartIdCase kPartIds[] = {
    {"1200", "AT90S1200", "AT90S1200"},       {"2313", "AT90S2313", "AT90S2313"},
    {"2343", "AT90S2343", "AT90S2343"},       {"4433", "AT90S4433", "AT90S4433"},
    {"8515", "AT90S8515", "AT90S8515"},       {"8535", "AT90S8535", "AT90S8535"},
    {"t13", "ATtiny13", "ATtiny13A"},         {"t13a", "ATtiny13A", "ATtiny13A"},
    {"t2313", "ATtiny2313", "ATtiny2313"},    {"t2313a", "ATtiny2313A", "ATtiny2313A"},
    {"t4313", "ATtiny4313", "ATtiny4313"},    {"t25", "ATtiny25", "ATtiny25"},
    {"t45", "ATtiny45", "ATtiny45"},          {"t85", "ATtiny85", "ATtiny85"},
    {"t24", "ATtiny24", "ATtiny24A"},         {"t44", "ATtiny44", "ATtiny44A"},
    {"t84", "ATtiny84", "ATtiny84A"},         {"t24a", "ATtiny24A", "ATtiny24A"},
    {"t44a", "ATtiny44A", "ATtiny44A"},       {"t84a", "ATtiny84A", "ATtiny84A"},
    {"t26", "ATtiny26", "ATtiny26"},          {"t261", "ATtiny261", "ATtiny261A"},
    {"t461", "ATtiny461", "ATtiny461A"},      {"t861", "ATtiny861", "ATtiny861A"},
    {"t261a", "ATtiny261A", "ATtiny261A"},    {"t461a", "ATtiny461A", "ATtiny461A"},
    {"t861a", "ATtiny861A", "ATtiny861A"},    {"m8", "ATmega8", "ATmega8A"},
    {"m8a", "ATmega8A", "ATmega8A"},          {"m8515", "ATmega8515", "ATmega8515"},
    {"m8535", "ATmega8535", "ATmega8535"},    {"m16", "ATmega16", "ATmega16A"},
    {"m16a", "ATmega16A", "ATmega16A"},       {"m32", "ATmega32", "ATmega32A"},
    {"m32a", "ATmega32A", "ATmega32A"},       {"m64", "ATmega64", "ATmega64A"},
    {"m64a", "ATmega64A", "ATmega64A"},       {"m128", "ATmega128", "ATmega128A"},
    {"m128a", "ATmega128A", "ATmega128A"},    {"m162", "ATmega162", "ATmega162"},
    {"m48pa", "ATmega48PA", "ATmega48PA"},    {"m88pa", "ATmega88PA", "ATmega88PA"},
    {"m168pa", "ATmega168PA", "ATmega168PA"}, {"m328", "ATmega328", "ATmega328"},
    {"m328p", "ATmega328P", "ATmega328P"},    {"m644p", "ATmega644P", "ATmega644PA"},
    {"m644pa", "ATmega644PA", "ATmega644PA"}, {"m1284p", "ATmega1284P", "ATmega1284P"},
    {"m2560", "ATmega2560", "ATmega2560"},
};

TEST(ReferencePartIdTest, EveryIdAndFullNameInAnyCaseFindsItsRow)
{
    for (const PartIdCase& c : kPartIds) {
        // Four spellings for each row; for the t13 row they are "t13", "ATtiny13", "ATTiNy13" and
        // "T13".
        for (const std::string& strName :
             {std::string(c.pszId), std::string(c.pszName), MixedCase(c.pszName), MixedCase(c.pszId)}) {
            SCOPED_TRACE(strName);
            std::string strError;
            const std::vector<const PartInfo*> parts = FindReferenceParts(strName, strError);
            // Has to stop the test here, since parts.front() in the message below needs at least
            // one element.
            ASSERT_FALSE(parts.empty()) << strError;
            // An id may stand for several rows, so the wanted one is searched for among all the
            // results and not expected first.
            EXPECT_TRUE(std::ranges::any_of(parts, [&](const PartInfo* pPart) {
                return std::string_view(pPart->pszName) == c.pszRow;
            })) << parts.front()->pszName;
        }
    }
    // The AT90S2323, which shares the 2343's id, by its name alone.
    std::string strError;
    // The full name must give its own row alone, and in lower case too.
    const std::vector<const PartInfo*> named = FindReferenceParts("at90s2323", strError);
    ASSERT_EQ(named.size(), 1u);
    EXPECT_STREQ(named.front()->pszName, "AT90S2323");
    // The shared id gives both rows, AT90S2343 and AT90S2323, and only their number is checked,
    // not their order.
    EXPECT_EQ(FindReferenceParts("2343", strError).size(), 2u);
}

TEST(ReferencePartIdTest, IdsOfPartsQuorixHasNoRowForAreRefusedByName)
{
    // The first two differ from the known m1284p and ATmega1284P only by the missing last letter,
    // so a lookup that accepted the beginning of a name would be caught here.
    for (const char* pszId : {"m1284", "ATmega1284", "m999"}) {
        SCOPED_TRACE(pszId);
        std::string strError;
        EXPECT_TRUE(FindReferenceParts(pszId, strError).empty());
        EXPECT_THAT(strError, HasSubstr(std::string("-p ") + pszId + ": no part Quorix has"));
    }
}

TEST(ReferenceProgrammerIdTest, EachIdOpensWhatItNames)
{
    const struct {
        const char* pszId;
        ProgrammerKind kind;
        // Null for a programmer that is not a cable; otherwise the name of the cable row that the
        // id must select.
        const char* pszCable;
    } cases[] = {
        {"usbasp", ProgrammerKind::Usbasp, nullptr},          {"USBasp-clone", ProgrammerKind::Usbasp, nullptr},
        {"stk500v1", ProgrammerKind::Arduino, nullptr},       {"avrisp", ProgrammerKind::Arduino, nullptr},
        {"arduino_as_isp", ProgrammerKind::Arduino, nullptr}, {"futurlec", ProgrammerKind::Cable, "quorix"},
        {"stk200", ProgrammerKind::Cable, "stk200"},          {"dapa", ProgrammerKind::Cable, "dapa"},
        {"ponyser", ProgrammerKind::Cable, "ponyser"},        {"c2n232i", ProgrammerKind::Cable, "c2n232i"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszId);
        CReferenceProgrammer programmer;
        std::string strError;
        // The empty list is the user's own cables, so these ids must be found without any.
        ASSERT_TRUE(FindReferenceProgrammer(c.pszId, {}, programmer, strError)) << strError;
        EXPECT_EQ(programmer.kind, c.kind);
        EXPECT_FALSE(programmer.bBootloader);
        // Rows without a cable have no name to expect, and comparing a string with a null pointer
        // would be undefined.
        if (c.pszCable != nullptr) {
            EXPECT_EQ(programmer.cable.strName, c.pszCable);
        }
    }
    // A user's own row, by its name.
    CableInfo mine = DefaultCable();
    // Everything but the name is the default cable's, so the name is what tells this row apart.
    mine.strName = "bench-cable";
    CReferenceProgrammer programmer;
    std::string strError;
    ASSERT_TRUE(FindReferenceProgrammer("bench-cable", {mine}, programmer, strError)) << strError;
    EXPECT_EQ(programmer.cable.strName, "bench-cable");
    // The user's list is passed again because the refusal has to offer the user's own cables next
    // to the built-in ids.
    EXPECT_FALSE(FindReferenceProgrammer("pickit2", {mine}, programmer, strError));
    EXPECT_THAT(strError, HasSubstr("-c pickit2: Quorix has no such programmer (yet); it has: usbasp,"));
    EXPECT_THAT(strError, HasSubstr(", bench-cable"));
}

TEST(ReferencePortTest, PortFormsBecomeWhatTheProgrammersOpen)
{
    // Parallel device files count from 0 but the port to open counts from 1, so /dev/parport2
    // becomes "3", while lpt2 and a bare 1 keep their numbers. With no port given, stk200 gets
    // "1". Serial device paths pass through unchanged.
    const struct {
        const char* pszProgrammer;
        const char* pszPort;
        const char* pszOpened;
    } cases[] = {
        {"stk200", "", "1"},
        {"stk200", "/dev/parport0", "1"},
        {"stk200", "/dev/parport2", "3"},
        {"dapa", "lpt2", "2"},
        {"dapa", "LPT3", "3"},
        {"futurlec", "1", "1"},
        {"ponyser", "/dev/ttyS1", "/dev/ttyS1"},
        {"stk500v1", "/dev/ttyACM0", "/dev/ttyACM0"},
        {"avrisp", "/dev/ttyUSB0", "/dev/ttyUSB0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pszProgrammer) + " " + c.pszPort);
        CReferenceOptions options;
        options.m_strPort = c.pszPort;
        CReferenceProgrammer programmer;
        std::string strError;
        // ChooseReferencePort() takes the programmer as well as the options, so the lookup must
        // have succeeded first.
        ASSERT_TRUE(FindReferenceProgrammer(c.pszProgrammer, {}, programmer, strError));
        CProgrammerChoice choice;
        ASSERT_TRUE(ChooseReferencePort(options, programmer, choice, strError)) << strError;
        EXPECT_EQ(choice.strPort, c.pszOpened);
        EXPECT_EQ(choice.kind, programmer.kind);
    }
    // The first two both mean a fourth port, one past the highest accepted above. The other two
    // are a USB and a serial port, which a parallel cable cannot use. All four get the same
    // explanation.
    for (const char* pszPort : {"/dev/parport3", "lpt4", "usb", "/dev/ttyS0"}) {
        SCOPED_TRACE(pszPort);
        CReferenceOptions options;
        options.m_strPort = pszPort;
        CReferenceProgrammer programmer;
        std::string strError;
        ASSERT_TRUE(FindReferenceProgrammer("stk200", {}, programmer, strError));
        CProgrammerChoice choice;
        EXPECT_FALSE(ChooseReferencePort(options, programmer, choice, strError));
        EXPECT_THAT(strError, HasSubstr("hangs on a parallel port"));
    }
}

TEST(ReferencePortTest, UsbSerialIsFoundByItsLastDigits)
{
    // Fills in nothing but the serial; the other fields of the stick keep their defaults.
    const auto stick = [](const char* pszSerial) {
        CUsbaspStick one;
        one.info.strSerial = pszSerial;
        return one;
    };
    // The first and third serials both end in 34, while four digits are enough to tell the first
    // two apart.
    const std::vector<CUsbaspStick> sticks = {stick("A1B2C3001234"), stick("A1B2C3005678"), stick("000034")};
    // A unique ending is replaced by the whole serial, so usb:1234 becomes usb:A1B2C3001234. The
    // bus and device form, plain usb and an ending that no stick has (9999) pass through unchanged
    // and count as resolved. Only an ending shared by several sticks is refused.
    const struct {
        const char* pszPort;
        bool bResolved;
        const char* pszOpened;
    } cases[] = {
        {"usb", true, "usb"},
        {"usb:1234", true, "usb:A1B2C3001234"},
        {"usb:5678", true, "usb:A1B2C3005678"},
        {"usb:000034", true, "usb:000034"},
        {"usb:001:004", true, "usb:001:004"},
        {"usb:9999", true, "usb:9999"},
        {"usb:34", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszPort);
        std::string strResolved;
        std::string strError;
        EXPECT_EQ(ResolveUsbPort(c.pszPort, sticks, strResolved, strError), c.bResolved) << strError;
        if (c.bResolved) {
            EXPECT_EQ(strResolved, c.pszOpened);
        } else {
            // The message must name just the sticks that match, so A1B2C3005678 is left out of
            // both the count and the list.
            EXPECT_THAT(strError, HasSubstr("the serials of 2 USBasps end in 34 (A1B2C3001234, 000034)"));
        }
    }
}

// Takes the words by value because it puts the program's name in front of them. A parse error is
// left in strError for the caller to check; it does not fail the test here.
CReferenceOptions Parsed(std::vector<const char*> arguments, std::string& strError)
{
    arguments.insert(arguments.begin(), "quorix-cli");
    CReferenceOptions options;
    // EXPECT and not ASSERT, because gtest's fatal checks return without a value and so cannot be
    // used in a function that returns one.
    EXPECT_TRUE(IsReferenceCommandLine(static_cast<int>(arguments.size()), arguments.data()));
    options.Parse(static_cast<int>(arguments.size()), arguments.data(), strError);
    return options;
}

TEST(ReferenceOptionsParseTest, ValuesGluedOrNextAndFlagsGroupedAsGetoptTakesThem)
{
    std::string strError;
    // Each value is glued to its letter, and flags without a value share one word: -vvq counts as
    // two -v and one -q, and -eDVnF sets five flags.
    const CReferenceOptions glued =
        Parsed({"-patmega328p", "-cusbasp", "-Pusb", "-b19200", "-B125kHz", "-i5", "-vvq", "-eDVnF", "-xforce",
                "-C/etc/x.conf", "-l/tmp/log", "-Uflash:w:C:/build/a.hex:i", "-Ueeprom:r:-:h", "-Umain.elf"},
               strError);
    ASSERT_EQ(strError, "");
    // The same settings with each value as the next word. The one difference is -B, given here as
    // 8: a clock period of 8 microseconds is 1/0.000008 s = 125000 Hz, the 125kHz of the glued
    // line.
    const CReferenceOptions spaced =
        Parsed({"-p",    "atmega328p",   "-c",          "usbasp",  "-P",       "usb", "-b",
                "19200", "-B",           "8",           "-i",      "5",        "-v",  "-v",
                "-q",    "-e",           "-D",          "-V",      "-n",       "-F",  "-x",
                "force", "-C",           "/etc/x.conf", "-l",      "/tmp/log", "-U",  "flash:w:C:/build/a.hex:i",
                "-U",    "eeprom:r:-:h", "-U",          "main.elf"},
               strError);
    ASSERT_EQ(strError, "");
    // Both lines must come out alike, so one set of checks serves for the two.
    for (const CReferenceOptions* pOptions : {&glued, &spaced}) {
        const CReferenceOptions& options = *pOptions;
        EXPECT_STREQ(options.m_pPart->pszName, "ATmega328P");
        EXPECT_EQ(options.m_strProgrammer, "usbasp");
        EXPECT_EQ(options.m_strPort, "usb");
        EXPECT_EQ(options.m_nBaud, 19200u);
        EXPECT_EQ(options.m_nSckHz, 125000u);
        EXPECT_EQ(options.m_nPhaseDelayUs, 5u);
        EXPECT_EQ(options.m_nVerbosity, 2);
        EXPECT_EQ(options.m_nQuietness, 1);
        EXPECT_TRUE(options.m_bErase && options.m_bNoAutoErase && options.m_bNoVerify && options.m_bNoWrite &&
                    options.m_bForceSignature && options.m_bForceFuses);
        EXPECT_EQ(options.m_strConfigFile, "/etc/x.conf");
        EXPECT_EQ(options.m_strLogFile, "/tmp/log");
        // Fatal, because the checks below index the first three operations.
        ASSERT_EQ(options.m_operations.size(), 3u);
        EXPECT_EQ(options.m_operations[0].strMemory, "flash");
        EXPECT_EQ(options.m_operations[0].chOperation, 'w');
        // The colon after the drive letter belongs to the file name: flash:w:C:/build/a.hex:i
        // splits into flash, w, C:/build/a.hex and i.
        EXPECT_EQ(options.m_operations[0].strFile, "C:/build/a.hex");
        EXPECT_EQ(options.m_operations[0].chFormat, 'i');
        EXPECT_EQ(options.m_operations[1].strMemory, "eeprom");
        EXPECT_EQ(options.m_operations[1].chOperation, 'r');
        EXPECT_EQ(options.m_operations[1].strFile, "-");
        // A -U value without any colon is a file name alone; the memory is then flash, and the
        // format stays unset instead of getting a default letter.
        EXPECT_EQ(options.m_operations[2].strMemory, "flash");
        EXPECT_EQ(options.m_operations[2].strFile, "main.elf");
        EXPECT_FALSE(options.m_operations[2].chFormat.has_value());
    }
    // A bare number is a period in microseconds, fractions included: 1/0.5 gives 2 MHz, and 1/4 on
    // the next line gives 250 kHz.
    EXPECT_EQ(Parsed({"-p", "m328p", "-c", "usbasp", "-B", "0.5"}, strError).m_nSckHz, 2000000u);
    EXPECT_EQ(Parsed({"-p", "m328p", "-c", "usbasp", "-B", "4"}, strError).m_nSckHz, 250000u);
    // With a unit the number is the frequency itself and is not inverted: 1MHz is 1000000 and
    // 2000Hz is 2000.
    EXPECT_EQ(Parsed({"-p", "m328p", "-c", "usbasp", "-B", "1MHz"}, strError).m_nSckHz, 1000000u);
    EXPECT_EQ(Parsed({"-p", "m328p", "-c", "usbasp", "-B", "2000Hz"}, strError).m_nSckHz, 2000u);
}

TEST(ReferenceOptionsParseTest, OwnCommandsAreNotTheReferenceLine)
{
    // Two of these lines hold -v, which a reference line may hold too, so that flag alone must not
    // decide the matter.
    const std::vector<std::vector<const char*>> own = {
        {"quorix-cli", "-v", "auto", "blink.hex"},
        {"quorix-cli", "--simulate", "-v", "-v", "read", "-"},
        {"quorix-cli", "-h"},
        {"quorix-cli", "--port", "1", "program", "-"},
    };
    // On failure the first word after the program's name is printed; every line above has one, so
    // the index is in range.
    for (const auto& arguments : own)
        EXPECT_FALSE(IsReferenceCommandLine(static_cast<int>(arguments.size()), arguments.data())) << arguments[1];
    // Here -v is grouped with -D, which none of the lines above has, and the group must be
    // recognised even though it begins with the shared flag.
    const std::vector<const char*> reference = {"quorix-cli", "-vD"};
    EXPECT_TRUE(IsReferenceCommandLine(static_cast<int>(reference.size()), reference.data()));
}

}  // namespace
