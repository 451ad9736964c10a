/*
 * Turns a build tool's argument words into the fields of CReferenceOptions. IsReferenceCommandLine
 * decides from the option letters whether a line is of this kind; Parse then walks the words,
 * hands long and short ones to their own methods, and fills the fields as it goes. Each Take
 * method returns an error text, empty for success, and the first one that is not empty ends the
 * walk. Part and programmer are checked only afterwards, so options may come in any order, while
 * -U operations keep theirs.
 */
#include "ReferenceOptions.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string_view>

#include "ReferenceIds.h"

namespace {

// The options that take a value, and the flags.
constexpr std::string_view kValueOptions = "pcPbBiUCxl";
// '?' and 'h' are handled in TakeShortOptions itself; every other letter here and in kValueOptions
// needs a case in TakeOption, or it ends in that switch's unknown option error.
constexpr std::string_view kFlags = "eDVnFvq?h";
// The serial clock -B may ask for: from a watchdog-clocked chip's 1 kHz to
// what a 20 MHz chip takes.
constexpr double kSlowestSckHz = 1000;
constexpr double kFastestSckHz = 3300000;
// The limit also bounds the clock the runner derives: 1000 us per phase gives 1000000 / (2 * 1000)
// = 500 Hz, well clear of 0, which would read as no rate given.
constexpr unsigned kMostPhaseDelayUs = 1000;
const std::set<std::string> kMemories = {"flash", "eeprom", "lfuse",     "hfuse",      "efuse",
                                         "fuse",  "lock",   "signature", "calibration"};
constexpr std::string_view kFormats = "isremadhob";

// Digits only, so no sign, space or point gets through. Nine digits keep the value at 999999999 or
// less, which fits 32 bits, so a std::stoul after this check neither throws nor loses anything in
// the cast.
bool IsWholeNumber(const std::string& strText)
{
    return !strText.empty() && strText.size() <= 9 && strText.find_first_not_of("0123456789") == std::string::npos;
}

std::string Lower(std::string strText)
{
    std::transform(strText.begin(), strText.end(), strText.begin(),
                   [](char ch) { return static_cast<char>(std::tolower(static_cast<unsigned char>(ch))); });
    return strText;
}

}  // namespace

// Looks at every word, values included, and one match is enough. Words starting with -- do not
// count, so --simulate alone does not select this command line; neither do -h, -v, -vv or -vh,
// while -vD does through the second test.
bool IsReferenceCommandLine(int argc, const char* const argv[])
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.size() >= 2 && argument[0] == '-' && argument[1] != '-' && argument[1] != 'h' &&
            argument[1] != 'v' &&
            (kValueOptions.find(argument[1]) != std::string_view::npos ||
             kFlags.find(argument[1]) != std::string_view::npos))
            return true;
        // -v and -h group with the others as getopt takes them: -vD.
        if (argument.size() > 2 && argument[0] == '-' && argument[1] != '-' &&
            argument.find_first_not_of("vh", 1) != std::string_view::npos)
            return true;
    }
    return false;
}

// strError must be empty on entry: the loop runs only while it is, and a text left in it comes
// back as Outcome::Error with no word parsed. Fields are set as words are met, so after an error
// they may be partly filled.
CReferenceOptions::Outcome CReferenceOptions::Parse(int argc, const char* const argv[], std::string& strError)
{
    bool bUsage = false;
    for (int i = 1; i < argc && strError.empty(); ++i) {
        const std::string strArgument = argv[i];
        if (strArgument.starts_with("--"))
            strError = TakeLongOption(strArgument);
        else if (strArgument.size() < 2 || strArgument[0] != '-')
            strError = "'" + strArgument + "': every argument is an option here (give the file as -U MEM:OP:FILE)";
        else
            strError = TakeShortOptions(argc, argv, i, bUsage);
    }
    // Help wins over a missing -p or -c, so -? alone works, but not over a malformed option
    // elsewhere on the line.
    if (strError.empty() && bUsage)
        return Outcome::Usage;
    if (strError.empty() && m_strPart.empty())
        strError = "no part given: -p PART (m328p, atmega328p, t85, ...)";
    if (strError.empty() && m_strProgrammer.empty())
        strError = "no programmer given: -c PROGRAMMER (usbasp, stk500v1, ponyser, ...)";
    // Done after the walk because --simulate may come before -p. It is set even without
    // --simulate; m_bSimulate alone tells whether simulation was asked for.
    if (strError.empty() && m_pSimulatedPart == nullptr)
        m_pSimulatedPart = m_pPart;
    return strError.empty() ? Outcome::Run : Outcome::Error;
}

// Walks the letters of one word: in -vDp m328p, v and D are taken as flags, then p finds nothing
// glued on and takes the next word. A value option ends the word, since all that follows its
// letter is its value.
std::string CReferenceOptions::TakeShortOptions(int argc, const char* const argv[], int& i, bool& bUsage)
{
    const std::string strArgument = argv[i];
    for (std::size_t n = 1; n < strArgument.size(); ++n) {
        const char chOption = strArgument[n];
        if (kValueOptions.find(chOption) != std::string_view::npos) {
            // The value glued on, or the next word.
            std::string strValue = strArgument.substr(n + 1);
            if (strValue.empty() && i + 1 >= argc)
                return std::string("-") + chOption + " needs a value";
            // Moving i here makes Parse's own ++i land behind the value. The word is taken
            // whatever it looks like: -l -e gives a log file named -e.
            if (strValue.empty())
                strValue = argv[++i];
            return TakeOption(chOption, strValue);
        }
        if (kFlags.find(chOption) == std::string_view::npos)
            return std::string("unknown option -") + chOption;
        if (chOption == '?' || chOption == 'h')
            bUsage = true;
        else if (std::string strError = TakeOption(chOption, {}); !strError.empty())
            return strError;
    }
    return {};
}

std::string CReferenceOptions::TakeOption(char chOption, const std::string& strValue)
{
    switch (chOption) {
    case 'p': {
        std::string strError;
        m_strPart = strValue;
        m_parts = FindReferenceParts(strValue, strError);
        m_pPart = m_parts.empty() ? nullptr : m_parts.front();
        return strError;
    }
    case 'c':
        m_strProgrammer = strValue;
        return {};
    case 'P':
        m_strPort = strValue;
        return {};
    case 'b': {
        static const std::set<std::string> kRates = {"9600", "19200", "38400", "57600", "115200"};
        if (!kRates.contains(strValue))
            return "-b takes 9600, 19200, 38400, 57600 or 115200, not '" + strValue + "'";
        m_nBaud = static_cast<unsigned>(std::stoul(strValue));
        return {};
    }
    case 'B':
        return TakeBitClock(strValue);
    case 'i':
        if (!IsWholeNumber(strValue) || std::stoul(strValue) > kMostPhaseDelayUs)
            return "-i takes a delay per clock phase in whole microseconds, 0 to " + std::to_string(kMostPhaseDelayUs) +
                   ", not '" + strValue + "'";
        m_nPhaseDelayUs = static_cast<unsigned>(std::stoul(strValue));
        return {};
    case 'U':
        return TakeOperation(strValue);
    case 'C':
        m_strConfigFile = strValue;
        return {};
    case 'x':
        // The one parameter Quorix's programmers take.
        if (strValue != "force")
            return "-x " + strValue +
                   ": no programmer of Quorix takes this parameter; they take: force (write a "
                   "fuse value that cuts the chip off from serial programming)";
        m_bForceFuses = true;
        return {};
    case 'l':
        m_strLogFile = strValue;
        return {};
    case 'e':
        m_bErase = true;
        return {};
    case 'D':
        m_bNoAutoErase = true;
        return {};
    case 'V':
        m_bNoVerify = true;
        return {};
    case 'n':
        m_bNoWrite = true;
        return {};
    case 'F':
        m_bForceSignature = true;
        return {};
    case 'v':
        ++m_nVerbosity;
        return {};
    case 'q':
        ++m_nQuietness;
        return {};
    default:
        break;
    }
    return std::string("unknown option -") + chOption;
}

// Splits at the first '=', so a value may hold more of them. Unlike with short options, a value is
// not looked for in the next word.
std::string CReferenceOptions::TakeLongOption(const std::string& strArgument)
{
    const std::size_t nEquals = strArgument.find('=');
    const std::string strName = strArgument.substr(0, nEquals);
    const std::string strValue = nEquals == std::string::npos ? std::string() : strArgument.substr(nEquals + 1);
    if (strName == "--simulate") {
        m_bSimulate = true;
        if (nEquals == std::string::npos)
            return {};
        m_pSimulatedPart = FindPartByName(strValue);
        return m_pSimulatedPart != nullptr
                   ? std::string()
                   : "--simulate takes a part name (" + PartNames() + "), not '" + strValue + "'";
    }
    if (strName == "--simulate-board-clock") {
        if (!IsWholeNumber(strValue) || std::stoul(strValue) == 0)
            return "--simulate-board-clock takes the simulated boards' crystal in Hz, not '" + strValue + "'";
        m_nSimulatedBoardClockHz = static_cast<std::uint32_t>(std::stoul(strValue));
        return {};
    }
    return "unknown option " + strName + " (the reference command line takes single-letter options; see -?)";
}

// Turns a number with an optional unit into whole hertz. With a unit it is a frequency: 125kHz
// gives 125 * 1000 = 125000. Without one it is a period in microseconds: 4 gives 1000000 / 4 =
// 250000.
std::string CReferenceOptions::TakeBitClock(const std::string& strValue)
{
    const std::string strLower = Lower(strValue);
    // hz must come last: mhz and khz end in it too, and 125khz would leave 125k as the number.
    static constexpr std::pair<const char*, double> kUnits[] = {{"mhz", 1e6}, {"khz", 1e3}, {"hz", 1}};
    double dScale = 0;
    std::string strNumber = strLower;
    for (const auto& [pszUnit, dUnit] : kUnits) {
        if (strLower.ends_with(pszUnit)) {
            strNumber = strLower.substr(0, strLower.size() - std::string_view(pszUnit).size());
            dScale = dUnit;
            break;
        }
    }
    char* pEnd = nullptr;
    const double dValue = std::strtod(strNumber.c_str(), &pEnd);
    // std::strtod alone would also take signs, leading spaces, exponents, hex and inf, so the
    // characters are limited to digits and points. A second point, as in 1.2.3, stops the
    // conversion early and shows in *pEnd. Refusing 0 keeps it out of the division below.
    if (strNumber.empty() || pEnd == nullptr || *pEnd != '\0' || !std::isfinite(dValue) || dValue <= 0 ||
        strNumber.find_first_not_of("0123456789.") != std::string::npos)
        return "-B takes the clock's period in microseconds (-B 4, -B 0.5) or its frequency (-B 125kHz, -B 1MHz), "
               "not '" +
               strValue + "'";
    const double dHz = dScale != 0 ? dValue * dScale : 1e6 / dValue;
    if (dHz < kSlowestSckHz || dHz > kFastestSckHz)
        return "-B " + strValue + ": the serial clock goes from 1 kHz (-B 1000) to 3.3 MHz (-B 0.3)";
    // The cast cuts off the fraction: -B 3 gives 333333. The lower limit keeps the field from
    // becoming 0, which would mean that -B was not given.
    m_nSckHz = static_cast<std::uint32_t>(dHz);
    return {};
}

// Cuts the text at its first two colons: flash:w:main.hex:i gives memory flash, operation w and
// the rest main.hex:i, from which the format i is then taken off. The operation joins m_operations
// only once its checks have passed.
std::string CReferenceOptions::TakeOperation(const std::string& strText)
{
    CReferenceOperation operation;
    operation.strText = strText;
    const std::size_t nFirst = strText.find(':');
    const std::size_t nSecond = nFirst == std::string::npos ? nFirst : strText.find(':', nFirst + 1);
    // -U FILE alone writes the flash from it, in whatever format it is.
    if (nSecond == std::string::npos || !kMemories.contains(Lower(strText.substr(0, nFirst)))) {
        // chOperation stays at its default w and chFormat stays unset, as no format is looked for
        // here: main.hex:i is taken as a file of just that name, having only one colon.
        operation.strMemory = "flash";
        operation.strFile = strText;
        m_operations.push_back(operation);
        return {};
    }
    operation.strMemory = Lower(strText.substr(0, nFirst));
    const std::string strOperation = strText.substr(nFirst + 1, nSecond - nFirst - 1);
    if (strOperation != "r" && strOperation != "w" && strOperation != "v")
        return "-U " + strText + ": the operation is r (read), w (write) or v (verify), not '" + strOperation + "'";
    operation.chOperation = strOperation[0];
    operation.strFile = strText.substr(nSecond + 1);
    // A format is the last field's single letter; a file name may hold ':'.
    if (operation.strFile.size() >= 2 && operation.strFile[operation.strFile.size() - 2] == ':') {
        // A name whose last but one character is a colon needs its format spelled out: a:b is file
        // a in format b, while a:b:r is file a:b in format r.
        const char chFormat = operation.strFile.back();
        if (kFormats.find(chFormat) == std::string_view::npos)
            return "-U " + strText + ": the format is one of i s r e m a d h o b, not '" + chFormat + "'";
        operation.chFormat = chFormat;
        operation.strFile.resize(operation.strFile.size() - 2);
    }
    if (operation.strFile.empty())
        return "-U " + strText + ": no file given";
    m_operations.push_back(operation);
    return {};
}

// Fixed text, built from none of the tables above, so a change to the option letters, memories or
// formats has to be repeated here by hand.
const char* ReferenceUsage()
{
    return R"(Usage: quorix-cli -p PART -c PROGRAMMER [-P PORT] [options] -U MEM:OP:FILE[:FMT] ...

The command line that build tools pass to a programmer (the Arduino IDE,
PlatformIO, Makefiles). quorix-cli's own commands are shown by
'quorix-cli --help'.

Options:
  -p PART         The part: a short id (m328p, t85, 2313) or its name in
                  any case (atmega328p). The chip's signature must match.
  -c PROGRAMMER   usbasp, usbasp-clone; stk500v1, avrisp, arduino_as_isp
                  (an Arduino with the ArduinoISP sketch); ponyser,
                  siprog, dasa, dasa3, c2n232i (serial-port cables); a
                  parallel cable by its row (futurlec, stk200, dapa, ...;
                  'quorix-cli cables' lists them, your own rows too).
  -P PORT         usb, usb:SERIAL (or its last digits); /dev/ttyACM0,
                  /dev/ttyUSB0, /dev/ttyS0; /dev/parport0, lpt1-lpt3.
  -b BAUD         The ISP sketch's baud rate (19200 unless given).
  -B PERIOD       The serial clock: its period in microseconds (-B 4) or
                  its frequency (-B 125kHz, -B 1MHz).
  -i DELAY        A bit-banged cable's clock phases last at least DELAY
                  microseconds.
  -U MEM:OP:FILE[:FMT]
                  MEM: flash, eeprom, lfuse, hfuse, efuse, fuse, lock,
                  signature, calibration. OP: r read, w write (then
                  verify), v verify. FMT: i Intel HEX, s S-record, r raw
                  binary, e ELF, m the values on the command line
                  (-U lfuse:w:0xE2:m), a detect (input); d, h, o, b one
                  line of decimal, 0x hex, octal, 0b binary values
                  (output). FILE - is standard input or output. -U FILE
                  alone is -U flash:w:FILE:a. Run in the order given.
  -e              Erase the chip first.
  -D              No automatic erase before a flash write.
  -V              No verify after a write.
  -n              Write nothing: writes are skipped, reads still run.
  -F              Go on although the signature is not the part's: the
                  chip is taken for the part -p names.
  -x force        Write a fuse value that cuts the chip off from serial
                  programming (RSTDISBL, DWEN, SPIEN).
  -v              More output; -q less (no progress bar), -q -q almost
                  none.
  -C FILE         Accepted and not read: Quorix has its own tables.
  -l FILE         Diagnostics go to FILE instead of standard error.
  -?              This help.

Exit status: 0 when every operation succeeded, 1 otherwise.
)";
}
