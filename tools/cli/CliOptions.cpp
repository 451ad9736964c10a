#include "CliOptions.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

namespace {

const std::set<std::string> kCommandsWithFile = {"program", "verify", "auto", "read", "eeprom-read", "eeprom-write"};
const std::set<std::string> kCommandsWithout = {"erase", "blank", "info"};

// A whole decimal number within [nLow, nHigh]; anything else is refused.
bool ParseNumber(const std::string& strText, unsigned nLow, unsigned nHigh, unsigned& nValue)
{
    if (strText.empty() || strText.size() > 3 || strText.find_first_not_of("0123456789") != std::string::npos)
        return false;
    nValue = static_cast<unsigned>(std::stoul(strText));
    return nValue >= nLow && nValue <= nHigh;
}

}  // namespace

CCliOptions::Outcome CCliOptions::Parse(int argc, const char* const argv[], std::string& strError)
{
    static constexpr std::pair<const char*, bool CCliOptions::*> kFlags[] = {
        {"--force", &CCliOptions::m_bForce},
        {"--simulate", &CCliOptions::m_bSimulate},
        {"--quiet", &CCliOptions::m_bQuiet},
    };
    std::vector<std::string> positional;
    for (int i = 1; i < argc && strError.empty(); ++i) {
        const std::string strArgument = argv[i];
        if (strArgument == "-h" || strArgument == "--help")
            return Outcome::Help;
        if (strArgument == "-v" || strArgument == "--version")
            return Outcome::Version;
        const auto* pFlag = std::find_if(std::begin(kFlags), std::end(kFlags),
                                         [&](const auto& flag) { return strArgument == flag.first; });
        if (pFlag != std::end(kFlags)) {
            this->*(pFlag->second) = true;
        } else if (strArgument.starts_with("--")) {
            const size_t nEquals = strArgument.find('=');
            const std::string strName = strArgument.substr(0, nEquals);
            if (nEquals != std::string::npos)
                strError = SetValueOption(strName, strArgument.substr(nEquals + 1));
            else if (strName != "--port" && strName != "--bit" && strName != "--byte")
                strError = "unknown option " + strArgument;
            else if (i + 1 >= argc)
                strError = strName + " needs a value";
            else
                strError = SetValueOption(strName, argv[++i]);
        } else if (strArgument.size() > 1 && strArgument[0] == '-') {
            strError = "unknown option " + strArgument;
        } else if (positional.size() == 2) {
            strError = "unexpected argument '" + strArgument + "'";
        } else {
            positional.push_back(strArgument);
        }
    }
    if (strError.empty()) {
        positional.resize(2);
        m_strCommand = positional[0];
        m_strArgument = positional[1];
        strError = CheckCommand();
    }
    return strError.empty() ? Outcome::Run : Outcome::Error;
}

std::string CCliOptions::SetValueOption(const std::string& strName, const std::string& strValue)
{
    unsigned nValue = 0;
    if (strName == "--port") {
        if (!ParseNumber(strValue, 1, 3, nValue))
            return "--port takes 1, 2 or 3 (LPT1 to LPT3), not '" + strValue + "'";
        m_nPort = static_cast<int>(nValue);
    } else if (strName == "--bit" || strName == "--byte") {
        if (!ParseNumber(strValue, 1, 10, nValue))
            return strName + " takes a whole number from 1 to 10, not '" + strValue + "'";
        (strName == "--bit" ? m_nDelayBit : m_nDelayByte) = nValue;
    } else if (strName == "--simulate") {
        m_pSimulatedPart = FindPartByName(strValue);
        if (m_pSimulatedPart == nullptr)
            return "--simulate takes a part name (" + PartNames() + "), not '" + strValue + "'";
        m_bSimulate = true;
    } else {
        return "unknown option " + strName;
    }
    return {};
}

std::string CCliOptions::CheckCommand() const
{
    if (m_strCommand.empty())
        return "no command given";
    if (m_strCommand == "lock")
        return m_strArgument == "1" || m_strArgument == "2" ? std::string() : "lock takes 1 or 2";
    if (kCommandsWithFile.contains(m_strCommand))
        return m_strArgument.empty() ? m_strCommand + " needs a FILE" : std::string();
    if (kCommandsWithout.contains(m_strCommand))
        return m_strArgument.empty() ? std::string() : m_strCommand + " takes no FILE";
    return "unknown command '" + m_strCommand + "'";
}

const char* CliUsage()
{
    return R"(Usage: quorix-cli [options] COMMAND [FILE]

Programs the 2 KB (1024-word) AVR microcontroller on a parallel-port ISP
cable from the terminal, with the same operations as the Quorix window.

Commands:
  erase               Erase the whole chip: flash and EEPROM.
  blank               Check that every flash byte reads 0xFF.
  program FILE        Write an Intel HEX file to the flash (no erase first).
  verify FILE         Compare the flash with an Intel HEX file.
  auto FILE           Erase, blank check, program and verify, as the
                      window's Auto does.
  lock 1|2            Write the lock bits: 1 = no further programming,
                      2 = no further programming or reading.
  read FILE           Read the flash into an Intel HEX file.
  info                Show the chip's signature and whether it is the
                      expected part (1E 91 01).
  eeprom-read FILE    Read the 128-byte EEPROM into an Intel HEX file.
  eeprom-write FILE   Write an Intel HEX file (addresses 0-127) to the
                      EEPROM, then read it back and compare.

Options:
  --port N            Use LPTN, N = 1, 2 or 3.
  --bit B             Bit delay factor, 1-10: slows the serial clock.
  --byte Y            Byte delay factor, 1-10: stretches every wait.
  --force             Go ahead even when the signature is not 1E 91 01.
  --simulate[=PART]   Use the simulated PC and chip of 'quorix --simulate',
                      with a PART in its socket (the 2 KB part by default).
  --quiet             Print errors only.
  -h, --help          Show this help and exit.
  -v, --version       Show the version and exit.

Without --port, --bit or --byte the settings chosen in the Quorix window
apply (~/.config/quorix.ini); quorix-cli never changes them.

Before erase, program, auto, lock and eeprom-write the chip's signature is
read; on any other than 1E 91 01 nothing is touched unless --force is given
(a chip locked with both lock bits may not show its signature).

Exit status:
  0  done
  1  the chip failed a check (not blank, verify error)
  2  usage, file or HEX error
  3  port error (no port, busy, no permission)
  4  device not responding, or wrong signature
)";
}
