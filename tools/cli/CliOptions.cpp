/*
 * Turns the command line into the settings of one run, and holds the help text. Parse walks the
 * arguments once, storing options as it meets them and gathering the other words; only then does
 * CheckLine test what depends on several options, so their order on the line does not matter. The
 * last step takes the command and its arguments from the gathered words and checks them. The
 * helpers report through a returned string, where empty means success, and the first message ends
 * the work.
 */
#include "CliOptions.h"

#include "CliText.h"
#include "Parts.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

namespace {

// CheckCommand looks a command up in these two sets: the first needs an argument, the second
// refuses one. lock and write-fuses are in neither because CheckCommand deals with them before the
// lookup. A new command that is in no set and has no branch of its own ends as "unknown command".
const std::set<std::string> kCommandsWithFile = {"program", "verify", "auto", "read", "eeprom-read", "eeprom-write"};
const std::set<std::string> kCommandsWithout = {"erase", "blank", "info", "parts", "fuses", "cables", "programmers"};
// write-fuses takes one NAME=VALUE per fuse byte.
constexpr std::size_t kMostArguments = 3;
constexpr unsigned kMaxSckKHz = 3300;
// From a watchdog oscillator divided by 8 to the fastest crystal any part takes.
constexpr unsigned kMinChipClockHz = 1000;
constexpr unsigned kMaxChipClockHz = 32000000;
// The options that may take their value from the next argument. --simulate is left out because it
// also works alone: in "--simulate erase" the word erase must remain the command, so a part can
// only be given as --simulate=PART. A name added here also needs a branch in SetValueOption or
// SetNumberOption, or it swallows the next argument and is then reported as unknown.
const std::set<std::string> kValueOptions = {"--port",       "--bit",        "--byte",           "--part",
                                             "--cable",      "--cable-pins", "--simulate-cable", "--sck-khz",
                                             "--chip-clock", "--programmer", "--baud",           "--simulate-fault"};

// A whole decimal number within [nLow, nHigh]; anything else is refused.
bool ParseNumber(const std::string& strText, unsigned nLow, unsigned nHigh, unsigned& nValue)
{
    // Nine digits always fit an unsigned.
    constexpr std::size_t kMostDigits = 9;
    // Signs, spaces and hex prefixes fail the digit test, and the length limit keeps the value at
    // 999999999 or less, so std::stoul below can neither throw nor give more than an unsigned
    // holds. Leading zeros count towards the nine digits.
    if (strText.empty() || strText.size() > kMostDigits || strText.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // The value is stored before the range is tested, so after a false return nValue may hold a
    // number out of range and must not be used.
    nValue = static_cast<unsigned>(std::stoul(strText));
    return nValue >= nLow && nValue <= nHigh;
}

// Help and the version are what a line asks for only when alone on it:
// beside a command they would end with success and the command not done.
// -v alone is the version still, as it always was.
bool IsHelpOrVersion(const std::string& strArgument, int argc)
{
    // argc counts the program's name too, so 2 means a single argument. With more on the line -v
    // is not matched here and Parse counts it as verbosity.
    return strArgument == "-h" || strArgument == "--help" || strArgument == "--version" ||
           (strArgument == "-v" && argc == 2);
}

}  // namespace

// Stops at the first error, so strError must be empty on entry: text already in it would skip the
// loop and give Outcome::Error. Options read before the error stay stored, so the object describes
// a run only when the result is Outcome::Run.
CCliOptions::Outcome CCliOptions::Parse(int argc, const char* const argv[], std::string& strError)
{
    // Each row ties a flag to the member it sets, so a new plain flag needs only a row here. The
    // whole argument must match: --simulate is found in this table, while --simulate=PART goes on
    // to ParseValueOption. --force=1 goes there too and comes back as an unknown option.
    static constexpr std::pair<const char*, bool CCliOptions::*> kFlags[] = {
        {"--force", &CCliOptions::m_bForce},
        {"--simulate", &CCliOptions::m_bSimulate},
        {"--quiet", &CCliOptions::m_bQuiet},
        {"--no-verify", &CCliOptions::m_bNoVerify},
        {"--simulate-no-lpt", &CCliOptions::m_bSimulateNoLpt},
    };
    std::vector<std::string> positional;
    for (int i = 1; i < argc && strError.empty(); ++i) {
        const std::string strArgument = argv[i];
        if (IsHelpOrVersion(strArgument, argc)) {
            // Returning here skips CheckLine, which would otherwise refuse the line for having no
            // command.
            if (argc == 2)
                return strArgument == "-h" || strArgument == "--help" ? Outcome::Help : Outcome::Version;
            strError = strArgument + " takes nothing else on the line; nothing was done";
            continue;
        }
        // A lone -v has already returned as the version above. Each further occurrence adds one
        // level, so "-v --verbose erase" gives 2 if the count began at 0; -vv is not split up and
        // is refused as unknown.
        if (strArgument == "-v" || strArgument == "--verbose") {
            ++m_nVerbosity;
            continue;
        }
        const auto* pFlag = std::find_if(std::begin(kFlags), std::end(kFlags),
                                         [&](const auto& flag) { return strArgument == flag.first; });
        if (pFlag != std::end(kFlags)) {
            this->*(pFlag->second) = true;
        } else if (strArgument.starts_with("--")) {
            // The index goes by reference, because the option may use up the next argument as
            // well. For "--port 2 erase" it comes back pointing at the 2, and the loop goes on
            // with erase.
            strError = ParseValueOption(argc, argv, i);
        } else if (strArgument.size() > 1 && strArgument[0] == '-') {
            // Long options were taken by the branch above, so this one catches unknown short ones.
            // The size test lets a single "-" through as a positional argument, since it stands
            // for standard input or output in place of a file.
            strError = "unknown option " + strArgument;
        } else if (positional.size() == 1 + kMostArguments) {
            // The limit is the command plus its three arguments: with four words stored, a fifth
            // is refused. This is only the widest case; CheckCommand later holds the other
            // commands to one argument or none.
            strError = "unexpected argument '" + strArgument + "'";
        } else {
            positional.push_back(strArgument);
        }
    }
    // The checks across options run only on a line that was read to its end, so their messages
    // cannot replace an earlier one.
    if (strError.empty())
        strError = CheckLine(positional);
    return strError.empty() ? Outcome::Run : Outcome::Error;
}

// The order decides which message a line with several mistakes gets. The command is taken last, so
// m_strCommand and the arguments are filled only when the options have passed.
std::string CCliOptions::CheckLine(const std::vector<std::string>& positional)
{
    std::string strError = CheckCables();
    if (strError.empty())
        strError = CheckPorts();
    if (strError.empty())
        strError = CheckProgrammerOptions();
    return strError.empty() ? TakeCommand(positional) : strError;
}

// Accepts both --name=value and --name value. In the second form it moves i on to the value, so
// that the caller's loop does not read it again as an argument.
std::string CCliOptions::ParseValueOption(int argc, const char* const argv[], int& i)
{
    const std::string strArgument = argv[i];
    const size_t nEquals = strArgument.find('=');
    const std::string strName = strArgument.substr(0, nEquals);
    // The split is at the first '=' only, because a value may contain more of them:
    // --cable-pins=reset=3,sck=2 gives the name --cable-pins and the value reset=3,sck=2. The name
    // is not looked up in kValueOptions here, as no further argument is at stake; SetValueOption
    // refuses names it does not know.
    if (nEquals != std::string::npos)
        return SetValueOption(strName, strArgument.substr(nEquals + 1));
    if (!kValueOptions.contains(strName))
        return "unknown option " + strArgument;
    // This test must come before the argument after the option is read, as the option may be the
    // last one on the line. A following argument is taken as the value whatever it looks like,
    // even with a leading dash.
    if (i + 1 >= argc)
        return strName + " needs a value";
    return SetValueOption(strName, argv[++i]);
}

// Takes its own copy of the words, so padding the list leaves the one in Parse as it was.
std::string CCliOptions::TakeCommand(std::vector<std::string> positional)
{
    // Padding with empty strings makes the first two elements readable on any line. Without words
    // the command becomes empty, which CheckCommand reports as "no command given".
    positional.resize(std::max<std::size_t>(positional.size(), 2));
    m_strCommand = positional[0];
    m_strArgument = positional[1];
    m_arguments.assign(positional.begin() + 1, positional.end());
    // Removes the element that the padding added: "erase" alone becomes erase plus an empty
    // string, and the argument list must then be empty for CheckCommand to count correctly. An
    // explicitly empty argument, as in read "", is treated the same way as a missing one.
    // "write-fuses low=0x62 high=0xDF" keeps both of its arguments.
    if (m_arguments.size() == 1 && m_arguments[0].empty())
        m_arguments.clear();
    return CheckCommand();
}

// Splits the list at its commas and keeps the ports as text, because their form depends on the
// programmer, which may come later on the line. CheckPorts judges them once the whole line is
// read.
std::string CCliOptions::SetPorts(const std::string& strValue)
{
    // A second --port replaces the ports of the first one instead of adding to them.
    m_ports.clear();
    // The loop also runs when nStart equals the length, so that an empty value or a trailing comma
    // yields an empty port and is refused. For "1,2" the starts are 0 and 2, then 4 ends the loop;
    // for "1," the second start is 2, the length, and the port there is empty.
    for (size_t nStart = 0; nStart <= strValue.size();) {
        const size_t nComma = std::min(strValue.find(',', nStart), strValue.size());
        std::string strPort = strValue.substr(nStart, nComma - nStart);
        if (strPort.empty() || std::find(m_ports.begin(), m_ports.end(), strPort) != m_ports.end())
            return "--port takes a port, or several as 1,2,3, each once, not '" + strValue + "'";
        m_ports.push_back(std::move(strPort));
        nStart = nComma + 1;
    }
    // At least one port is in the list here, since an empty value has already returned an error,
    // so front() is valid.
    m_strPort = m_ports.front();
    return {};
}

// Stores one option's value, or passes it to the helper for its kind. What is checked here
// concerns the value alone; conflicts with other options wait for CheckLine. An option given twice
// keeps its last value.
std::string CCliOptions::SetValueOption(const std::string& strName, const std::string& strValue)
{
    if (strName == "--port")
        return SetPorts(strValue);
    if (strName == "--programmer")
        return ParseProgrammerKind(strValue, m_programmer)
                   ? std::string()
                   : "--programmer takes cable, usbasp, arduino, usbtiny, avrispmkii, stk500v2 or bootloader, not '" +
                         strValue + "'";
    if (strName == "--cable" || strName == "--cable-pins" || strName == "--simulate-cable") {
        // An empty name must not be stored, because CheckCables reads an empty string as the
        // option not being given.
        if (strValue.empty())
            return strName + " needs a value";
        (strName == "--cable"        ? m_strCable
         : strName == "--cable-pins" ? m_strCablePins
                                     : m_strSimulateCable) = strValue;
        return {};
    }
    // --simulate arrives here only with a part attached by '=', as the bare flag is matched in
    // Parse.
    if (strName == "--part" || strName == "--simulate")
        return SetPart(strName, strValue);
    if (strName == "--simulate-fault")
        return SetSimulatedFault(strValue);
    if (strName == "--baud") {
        static const std::set<std::string> kRates = {"9600", "19200", "38400", "57600", "115200"};
        // The text itself must match one of the rates, so 09600 is refused although its number
        // would fit. After this test the conversion below cannot fail.
        if (!kRates.contains(strValue))
            return "--baud takes 9600, 19200, 38400, 57600 or 115200, not '" + strValue + "'";
        m_nBaud = static_cast<unsigned>(std::stoul(strValue));
        return {};
    }
    // The remaining names are either options with a plain number or unknown, and SetNumberOption
    // tells the two apart.
    return SetNumberOption(strName, strValue);
}

// Each range starts at 1 or higher, so a stored value is never 0. CheckProgrammerOptions relies on
// this for the serial clock, where 0 means that no rate was given.
std::string CCliOptions::SetNumberOption(const std::string& strName, const std::string& strValue)
{
    unsigned nValue = 0;
    if (strName == "--sck-khz") {
        // A chip at 20 MHz, the fastest any part runs at, takes 3.3 MHz.
        if (!ParseNumber(strValue, 1, kMaxSckKHz, nValue))
            return "--sck-khz takes a whole number of kHz from 1 to " + std::to_string(kMaxSckKHz) + ", not '" +
                   strValue + "'";
        m_nSckKHz = nValue;
        return {};
    }
    if (strName == "--chip-clock") {
        if (!ParseNumber(strValue, kMinChipClockHz, kMaxChipClockHz, nValue))
            return "--chip-clock takes the chip's clock as a whole number of Hz from " +
                   std::to_string(kMinChipClockHz) + " to " + std::to_string(kMaxChipClockHz) + ", not '" + strValue +
                   "'";
        m_nChipClockHz = nValue;
        return {};
    }
    // The two delay factors share a range and a message, and only the member that receives the
    // value differs.
    if (strName == "--bit" || strName == "--byte") {
        if (!ParseNumber(strValue, 1, 10, nValue))
            return strName + " takes a whole number from 1 to 10, not '" + strValue + "'";
        (strName == "--bit" ? m_nDelayBit : m_nDelayByte) = nValue;
        return {};
    }
    // The last stop for a name that no earlier branch knew, such as --colour=red, which reached
    // this point through its '='.
    return "unknown option " + strName;
}

// Both options look the name up first, so an unknown part is refused before anything is stored.
// --part keeps the text as typed, while --simulate keeps the entry found and also turns simulation
// on, which is why --simulate=PART needs no separate --simulate.
std::string CCliOptions::SetPart(const std::string& strName, const std::string& strValue)
{
    const PartInfo* pPart = FindPartByName(strValue);
    if (pPart == nullptr)
        return strName + " takes a part name (" + PartNames() + "), not '" + strValue + "'";
    if (strName == "--part") {
        m_strPart = strValue;
    } else {
        m_pSimulatedPart = pPart;
        m_bSimulate = true;
    }
    return {};
}

std::string CCliOptions::SetSimulatedFault(const std::string& strValue)
{
    // The most instructions any command of the largest part sends, and more.
    constexpr unsigned kMostFrames = 100000000;
    // The highest byte address in 256 KB, 262143, and not a size, so the address itself is still
    // accepted.
    constexpr unsigned kLargestFlash = 0x3FFFF;
    const std::size_t nColon = strValue.find(':');
    const std::string strKind = strValue.substr(0, nColon);
    unsigned nNumber = 0;
    // Without a colon the number is not parsed at all. The address must be decimal like the
    // counts: erase-leaves:256 is taken, erase-leaves:0x100 is refused. An unknown kind is
    // measured against the limit for instructions, which does no harm, as the next test refuses it
    // anyway.
    const bool bNumber =
        nColon != std::string::npos &&
        ParseNumber(strValue.substr(nColon + 1), 0, strKind == "erase-leaves" ? kLargestFlash : kMostFrames, nNumber);
    if (!bNumber || (strKind != "miso-floats" && strKind != "miso-low" && strKind != "erase-leaves"))
        return "--simulate-fault takes miso-floats:N or miso-low:N (N instructions answered first), or "
               "erase-leaves:ADDRESS (a chip erase leaves that flash byte), not '" +
               strValue + "'";
    // The kept byte and the lost MISO go to separate members, so giving the option once for each
    // keeps both. Both limits lie well below the largest int, so the casts do not change the
    // number.
    if (strKind == "erase-leaves") {
        m_nSimulatedEraseLeaves = static_cast<int>(nNumber);
        return {};
    }
    m_nSimulatedMisoLostAfter = static_cast<int>(nNumber);
    // Set in both cases, so that a later miso-floats undoes an earlier miso-low.
    m_bSimulatedMisoLow = strKind == "miso-low";
    return {};
}

// Runs after the whole line is read, so --simulate may stand after the options that need it.
std::string CCliOptions::CheckCables() const
{
    if (!m_strCable.empty() && !m_strCablePins.empty())
        return "give --cable or --cable-pins, not both";
    if (!m_strSimulateCable.empty() && !m_bSimulate)
        return "--simulate-cable needs --simulate";
    // The test is for 0 or more, not for a value other than 0, because miso-low:0 and
    // erase-leaves:0 are valid requests.
    if ((m_nSimulatedMisoLostAfter >= 0 || m_nSimulatedEraseLeaves >= 0) && !m_bSimulate)
        return "--simulate-fault needs --simulate";
    if (m_bSimulateNoLpt && !m_bSimulate)
        return "--simulate-no-lpt needs --simulate";
    return {};
}

std::string CCliOptions::CheckPorts() const
{
    // A cable's port is LPT1-LPT3, or a serial cable's path (whether the
    // cable is one is known once the settings are read); other programmers
    // check their own.
    if (m_programmer != ProgrammerKind::Cable)
        return {};
    // Without --port the list is empty and passes. A number from 1 to 3 or anything starting with
    // '/' is accepted, so 2 and /dev/ttyS0 pass and 4 does not. The parsed number is dropped, as
    // the ports stay text.
    for (const std::string& strPort : m_ports) {
        unsigned nValue = 0;
        if (!ParseNumber(strPort, 1, 3, nValue) && !strPort.starts_with('/'))
            return "--port takes 1, 2 or 3 (LPT1 to LPT3), a serial cable's port (/dev/ttyS0), or several as 1,2,3, "
                   "not '" +
                   strPort + "'";
    }
    return {};
}

std::string CCliOptions::CheckProgrammerOptions() const
{
    const CProgrammerKindInfo& info = ProgrammerKindInfo(m_programmer);
    // Zero stands for an option not given. The string from HzText lives until the whole return
    // expression is done, so its c_str() is valid while Format reads it.
    if (m_nSckKHz != 0 && !info.bSetsClock)
        return Format("--sck-khz cannot be given with --programmer %s: its serial clock is fixed at %s", info.pszName,
                      HzText(info.nSlowestSckHz).c_str());
    if (m_nBaud != 0 && !TakesBaud(m_programmer))
        return std::string("--baud is a serial programmer's rate (--programmer arduino or stk500v2): --programmer ") +
               info.pszName + " has none";
    return {};
}

// The order of the tests matters. write-fuses comes before the limit of one argument because it
// alone may take more, and lock comes before the two sets because it is in neither. The tests
// after the limit can therefore look at m_strArgument alone.
std::string CCliOptions::CheckCommand() const
{
    if (m_strCommand.empty())
        return "no command given";
    // Only the presence of an argument is checked here; whether it is a file or NAME=VALUE pairs,
    // and whether the values are valid, is not decided in this method.
    if (m_strCommand == "write-fuses")
        return m_arguments.empty() ? "write-fuses needs low=0xNN, high=0xNN or ext=0xNN, or a program's ELF file"
                                   : std::string();
    if (m_arguments.size() > 1)
        return "unexpected argument '" + m_arguments[1] + "'";
    if (m_strCommand == "lock")
        return m_strArgument == "1" || m_strArgument == "2" ? std::string() : "lock takes 1 or 2";
    // A command that needs a file is tested for a missing one before the port count is looked at,
    // so "read" with two ports and no file reports the file first.
    if (kCommandsWithFile.contains(m_strCommand) && m_strArgument.empty())
        return m_strCommand + " needs a FILE";
    // Each chip read would replace the file the one before wrote.
    if ((m_strCommand == "read" || m_strCommand == "eeprom-read") && m_ports.size() > 1)
        return m_strCommand + " writes one FILE from one chip: give one port (--port N), not several";
    if (kCommandsWithFile.contains(m_strCommand))
        return {};
    if (kCommandsWithout.contains(m_strCommand))
        return m_strArgument.empty() ? std::string() : m_strCommand + " takes no FILE";
    // Reached only by a command that no branch or set above knows, and that has at most one
    // argument.
    return "unknown command '" + m_strCommand + "'";
}

// The text is a string literal and lasts for the whole program, so the caller must not free it.
const char* CliUsage()
{
    // A raw string: line breaks and quotes are printed as they stand, and the text ends at the
    // first closing parenthesis directly followed by a double quote, so that pair must not occur
    // inside it. Names and ranges are written out by hand and do not follow the code: a change to
    // kMaxSckKHz, for example, also needs the 3300 under --sck-khz changed, and a new option or
    // command needs its own entry.
    return R"(Usage: quorix-cli [options] COMMAND [FILE]

Programs AVR microcontrollers on a parallel-port ISP cable, a USBasp
stick or a USBtinyISP from the terminal: the AT90S2313 the Quorix window was made for, its successors
(ATtiny2313, ATtiny2313A, ATtiny4313), the ATmega328P and the other parts
'quorix-cli parts' lists. The part is found by its signature.

Commands:
  erase               Erase the whole chip: flash and EEPROM.
  blank               Check that every flash byte reads 0xFF.
  program FILE        Write a program file to the flash (no erase
                      first), then verify it unless --no-verify.
  verify FILE         Compare the flash with a program file.
  auto FILE           Erase, blank check, program and verify in one go;
                      an ELF's .eeprom section is written too.
  lock 1|2            Write the lock bits: 1 = no further programming,
                      2 = no further programming or reading.
  read FILE           Read the flash into a file, leaving out the erased
                      (0xFF) bytes at its end, as a program's file does:
                      raw binary for .bin, an S-record file for .srec or
                      .s19, Intel HEX for any other name; - is standard
                      output.
  info                Show the part found: its name, signature, sizes,
                      calibration bytes, lock bits and fuses.
  parts               List the parts quorix-cli knows.
  fuses               Show the fuse bytes.
  write-fuses low=0xNN [high=0xNN] [ext=0xNN] | FILE.elf
                      Write fuse bytes, read them back and compare. A value
                      that would cut the chip off from this cable (RSTDISBL
                      or DWEN programmed, SPIEN unprogrammed) or select a
                      clock the board may not have is refused without
                      --force.
  eeprom-read FILE    Read the whole EEPROM into a file (as read names it).
  eeprom-write FILE   Write a program file to the EEPROM, then read it
                      back and compare. A file made from a whole avr-gcc
                      program (avr-objcopy -O ihex without -R .eeprom)
                      holds the EEPROM at 0x810000 and up: then that part
                      is written, as EEPROM address 0 and up, and the
                      program's flash is left out.
  cables              List the cables Quorix knows, with their pins; the
                      one in use is marked with '*'.
  programmers         List the kinds of programmer and those attached now
                      (the USBasp sticks, USBtinyISPs and AVRISP mkII
                      units plugged in, the serial ports with the USB
                      device behind each: its ids, name and serial).

Options:
  --port N            Use LPTN, N = 1, 2 or 3. Several (--port 1,2,3) run
                      the command on each cable at once, for a production
                      bench: one result line per port, and the exit status
                      is the worst of them. read and eeprom-read write one
                      file, so they take one port.
  --programmer KIND   What reaches the chip: cable (the default), usbasp,
                      arduino (an Arduino running the ArduinoISP sketch),
                      usbtiny (a USBtinyISP), avrispmkii (an AVRISP mkII
                      or a clone, on USB), stk500v2 (an STK500 version 2
                      programmer on a serial port: an STK500, a Pololu
                      programmer, an AVRISP clone) or bootloader (an
                      Arduino board's own bootloader: Uno, Nano, Pro
                      Mini, Mega 2560; no chip erase, fuse or lock
                      writes, nor writes into its own section).
  --port usb[:WHICH]  With --programmer usbasp: the only stick plugged in
                      (the default), or the one at usb:BUS:DEV, or with
                      the serial string usb:SERIAL. With --programmer
                      avrispmkii the same, the serial matched from its
                      end (usb:2345 finds 000200012345). Several (--port
                      usb:001:004,usb:001:005) run on each at once.
                      With --programmer usbtiny the same, but for
                      usb:SERIAL: a USBtinyISP has no serial number, so
                      two are told apart by usb:BUS:DEV only.
  --port PATH         With --programmer arduino, stk500v2 or bootloader:
                      the serial port, as /dev/ttyACM0 or /dev/ttyUSB0 (a
                      Pololu programmer's programming port is its first;
                      'quorix-cli programmers' names the board on each
                      port and its serial number); with a serial
                      cable (--cable ponyser): the serial port it hangs
                      on, as /dev/ttyS0; several, comma-separated, for a
                      gang run.
  --baud N            The serial rate: an Arduino's (default 19200, the
                      sketch's own; some builds use 115200), an STK500
                      v2 programmer's (default 115200), or a bootloader's
                      (by default 115200, then 57600, then 19200).
  --bit B             The window's Bit delay factor, 1-10: checked, but it
                      does not change this tool's serial clock, which
                      --sck-khz or the chip's clock sets (-B and -i on
                      the build tools' command line).
  --byte Y            Byte delay factor, 1-10: stretches every wait.
  --part NAME         Take the chip to be this part (for a chip that
                      cannot show its signature); a signature that is
                      another part's stops every command without --force.
  --no-verify         program: skip the verify after writing.
  --sck-khz F         The serial clock's rate in kHz (1-3300), whatever
                      the chip's clock. By default the chip is reached at
                      125 kHz, which suits a chip running at 1 MHz, as new
                      ATtiny and ATmega parts do; then the clock its fuses
                      select sets the rate: each clock phase lasts 2 of
                      its cycles (3 at 12 MHz and up) of an oscillator 10 %
                      slow. With no answer, one more try runs 4 times
                      slower.
  --chip-clock HZ     The clock of a chip whose fuses select a crystal or
                      an external clock (or that has no clock fuses), in
                      Hz, e.g. 16000000: the serial clock follows it.
  --cable NAME        Use that cable (see 'cables'); default: the one
                      chosen in the window, else "quorix".
  --cable-pins PINS   Use a cable wired as PINS, e.g.
                      reset=3,sck=2,mosi=1,miso=10[,buff=4,5][,vcc=2,3];
                      '~' before a pin: the cable inverts that line. A
                      serial cable by its DB-9 pins (3 TXD, 4 DTR, 7 RTS
                      driven; 1 DCD, 6 DSR, 8 CTS, 9 RI read), as
                      serial:reset=~3,sck=7,mosi=4,miso=8.
  --force             Go ahead when the signature is not the --part given,
                      or a fuse value would cut the chip off; each guard
                      passed over is named in a warning.
  --simulate[=PART]   Use the simulated PC and chip of 'quorix --simulate',
                      with a PART in its socket (the 2 KB part by default);
                      a USBasp and a USBtinyISP, each with such a chip of
                      its own, are plugged in.
  --simulate-cable NAME
                      With --simulate: the simulated chip hangs on this
                      cable (default "quorix"), to try another cable; a
                      serial cable's row rewires the one on /dev/ttyS0
                      (default "ponyser").
  --simulate-no-lpt    With --simulate: the simulated PC has no parallel
                      port, as most PCs now; its USBasp, Arduino and
                      serial cable are there.
  --simulate-fault miso-floats:N|miso-low:N|erase-leaves:ADDRESS
                      With --simulate: the simulated chips stop answering
                      after N instructions, their MISO floating (as when
                      a chip is unplugged or loses power) or held low.
  --quiet             Print errors only.
  -v, --verbose       More output: the programmer, its port and the
                      signature read.
  -h, --help          Show this help and exit (alone on the line).
  --version           Show the version and exit (alone on the line).

The command line that build tools pass (-p PART -c PROGRAMMER -U ...) is
taken too: 'quorix-cli -?' shows it.

Program files: Intel HEX, ELF (as avr-gcc links it, its sections placed by
their load addresses), S-record and raw binary, told by the extension
(.hex, .elf, .srec, .s19, .bin) or the contents; write-fuses FILE.elf takes
the fuse section under the same guard as the values.
HEX files: extended segment and linear address records place the data
that follows them; lines end in LF, CR LF or CR. Flash data past 256 KB,
EEPROM data past 64 KB, a byte two records give, characters that are not
hex digits, unknown record types and a missing end record are refused with
the line.
A flash file that holds avr-gcc's EEPROM section (0x810000 and up) is
refused: make it with 'avr-objcopy -O ihex -R .eeprom'. Bytes a file
leaves out are neither written nor compared, so they stay erased.

Without --port, --byte or --cable the settings chosen in the Quorix
window apply (~/.config/quorix.ini); quorix-cli never changes them. Your
own cables go in that file's [Cables] section, one NAME=PINS line each;
CABLE=NAME in its [Quorix] section chooses one.

Every command reads the chip's signature first and picks the part from
it; on a signature no part has, nothing is written (an AT90S2313 locked
with both lock bits answers 00 01 02 and is still recognised).

Exit status:
  0  done
  1  the chip failed a check (not blank, verify error)
  2  usage, file or HEX error
  3  port error (no port, busy, no permission), or the programmer was
     lost during the command (a USB programmer unplugged): the chip
     may be partly programmed or erased
  4  device not responding, unknown signature, or the chip stayed busy
  129, 130, 143  stopped by SIGHUP, SIGINT (Ctrl-C) or SIGTERM: the
                 current instruction is finished and the chip powered
                 down; a command that changes the chip may have left
                 it partly programmed or erased (write-fuses names the
                 bytes it wrote)
)";
}
