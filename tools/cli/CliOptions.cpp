#include "CliOptions.h"

#include <set>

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
    std::string strPositional[2];
    int nPositional = 0;
    for (int i = 1; i < argc; ++i) {
        std::string strArgument = argv[i];
        if (strArgument == "-h" || strArgument == "--help")
            return Outcome::Help;
        if (strArgument == "-v" || strArgument == "--version")
            return Outcome::Version;
        if (strArgument == "--force") {
            m_bForce = true;
            continue;
        }
        if (strArgument == "--simulate") {
            m_bSimulate = true;
            continue;
        }
        if (strArgument == "--quiet") {
            m_bQuiet = true;
            continue;
        }
        if (strArgument.starts_with("--")) {
            std::string strName = strArgument;
            std::string strValue;
            const size_t nEquals = strArgument.find('=');
            if (nEquals != std::string::npos) {
                strName = strArgument.substr(0, nEquals);
                strValue = strArgument.substr(nEquals + 1);
            } else if (strName == "--port" || strName == "--bit" || strName == "--byte") {
                if (i + 1 >= argc) {
                    strError = strName + " needs a value";
                    return Outcome::Error;
                }
                strValue = argv[++i];
            }
            unsigned nValue = 0;
            if (strName == "--port") {
                if (!ParseNumber(strValue, 1, 3, nValue)) {
                    strError = "--port takes 1, 2 or 3 (LPT1 to LPT3), not '" + strValue + "'";
                    return Outcome::Error;
                }
                m_nPort = static_cast<int>(nValue);
            } else if (strName == "--bit" || strName == "--byte") {
                if (!ParseNumber(strValue, 1, 10, nValue)) {
                    strError = strName + " takes a whole number from 1 to 10, not '" + strValue + "'";
                    return Outcome::Error;
                }
                if (strName == "--bit")
                    m_nDelayBit = nValue;
                else
                    m_nDelayByte = nValue;
            } else {
                strError = "unknown option " + strArgument;
                return Outcome::Error;
            }
            continue;
        }
        if (strArgument.size() > 1 && strArgument[0] == '-') {
            strError = "unknown option " + strArgument;
            return Outcome::Error;
        }
        if (nPositional == 2) {
            strError = "unexpected argument '" + strArgument + "'";
            return Outcome::Error;
        }
        strPositional[nPositional++] = strArgument;
    }

    m_strCommand = strPositional[0];
    m_strArgument = strPositional[1];
    if (m_strCommand.empty()) {
        strError = "no command given";
        return Outcome::Error;
    }
    if (m_strCommand == "lock") {
        if (m_strArgument != "1" && m_strArgument != "2") {
            strError = "lock takes 1 or 2";
            return Outcome::Error;
        }
    } else if (kCommandsWithFile.contains(m_strCommand)) {
        if (m_strArgument.empty()) {
            strError = m_strCommand + " needs a FILE";
            return Outcome::Error;
        }
    } else if (kCommandsWithout.contains(m_strCommand)) {
        if (!m_strArgument.empty()) {
            strError = m_strCommand + " takes no FILE";
            return Outcome::Error;
        }
    } else {
        strError = "unknown command '" + m_strCommand + "'";
        return Outcome::Error;
    }
    return Outcome::Run;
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
  --simulate          Use the simulated PC and chip of 'quorix --simulate'.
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
