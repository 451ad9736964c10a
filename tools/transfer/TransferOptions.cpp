/*
 * Turns the command line into the settings of one transfer: direction, file, port, wait and an
 * optional simulated cable. Parse takes the options first, then the two operands, and stops at the
 * first fault with its text in strError. The members are filled in as it goes, so they form a
 * complete request only when the outcome is Run.
 */
#include "TransferOptions.h"

#include <charconv>
#include <cstdlib>
#include <getopt.h>
#include <unistd.h>

namespace {

// Options with a short form use its letter as their id, so both spellings reach the same case.
// Those without one start at 256, beyond any character getopt can return.
enum OptionId { kOptionPort = 'p', kOptionHelp = 'h', kOptionVersion = 'V', kOptionSimulate = 256, kOptionWait };

const option kLongOptions[] = {
    {"port", required_argument, nullptr, kOptionPort}, {"simulate", optional_argument, nullptr, kOptionSimulate},
    {"wait", required_argument, nullptr, kOptionWait}, {"help", no_argument, nullptr, kOptionHelp},
    {"version", no_argument, nullptr, kOptionVersion}, {nullptr, 0, nullptr, 0},
};

// The whole text must be a decimal number in range: "3x" fails because parsing stops before its
// end, and "+3" or " 3" because from_chars takes neither. A number out of range is still stored in
// nValue, so after false the caller must not use it.
bool ParseNumber(const char* pszText, int nMin, int nMax, int& nValue)
{
    const char* pszEnd = pszText + std::char_traits<char>::length(pszText);
    const auto [pEnd, error] = std::from_chars(pszText, pszEnd, nValue);
    return error == std::errc() && pEnd == pszEnd && pEnd != pszText && nValue >= nMin && nValue <= nMax;
}

}  // namespace

CTransferOptions::Outcome CTransferOptions::Parse(int argc, char* argv[], std::string& strError)
{
    // getopt keeps its position in globals; start afresh.
    optind = 0;
    // Keeps getopt from printing its own messages; the caller gets the fault through strError
    // instead.
    opterr = 0;
    int nOption = 0;
    while ((nOption = getopt_long(argc, argv, ":p:hV", kLongOptions, nullptr)) != -1) {
        switch (nOption) {
        case kOptionPort:
            if (!ParseNumber(optarg, 1, 3, m_nPort)) {
                strError = "the port must be 1, 2 or 3, not '" + std::string(optarg) + "'";
                return Outcome::Error;
            }
            break;
        case kOptionSimulate:
            m_bSimulate = true;
            // An optional value counts only when joined with '='. In "--simulate FILE" optarg is
            // null, the default path is used and FILE stays an operand.
            m_strCablePath = optarg != nullptr ? optarg : DefaultCablePath();
            break;
        case kOptionWait:
            if (!ParseNumber(optarg, 0, 24 * 3600, m_nWaitSeconds)) {
                strError = "the wait must be a number of seconds, not '" + std::string(optarg) + "'";
                return Outcome::Error;
            }
            break;
        case kOptionHelp:
            // Returns at once, so help needs no command or file, though a fault in an earlier
            // option is reported first.
            return Outcome::Help;
        case kOptionVersion:
            return Outcome::Version;
        // The leading colon in the option string makes getopt return ':' for a missing value,
        // apart from the '?' of an unknown option.
        case ':':
            strError = "option '" + std::string(argv[optind - 1]) + "' needs a value";
            return Outcome::Error;
        default:
            strError = "unknown option '" + std::string(argv[optind - 1]) + "'";
            return Outcome::Error;
        }
    }
    if (argc - optind != 2) {
        strError = "expected a command (send or receive) and a file";
        return Outcome::Error;
    }
    const std::string strCommand = argv[optind];
    if (strCommand != "send" && strCommand != "receive") {
        strError = "unknown command '" + strCommand + "'";
        return Outcome::Error;
    }
    m_bSend = strCommand == "send";
    m_strFile = argv[optind + 1];
    return Outcome::Run;
}

// The port range and the option names repeat what Parse accepts; change both together.
const char* TransferUsage()
{
    return "Usage: quorix-transfer send FILE [OPTION]...\n"
           "       quorix-transfer receive FILE [OPTION]...\n"
           "Moves one file to another PC over a cross-over parallel cable. Start the\n"
           "receiving and the sending end within the wait of each other.\n"
           "\n"
           "  -p, --port=N               parallel port LPTn to use, 1 to 3 (default 1)\n"
           "      --simulate[=CABLE]     use a simulated PC whose LPT1 hangs on a simulated\n"
           "                             cable shared through the file CABLE (default:\n"
           "                             quorix-cable in $XDG_RUNTIME_DIR, else in /tmp)\n"
           "      --wait=SECONDS         how long to wait for the other end (default 30)\n"
           "  -h, --help                 show this help and exit\n"
           "  -V, --version              show the version and exit\n"
           "\n"
           "The file received is stored under the name given here; the name the sender\n"
           "sends is not used. An existing file of that name is replaced only once the\n"
           "whole new file has arrived; if the transfer fails, it is left as it was.\n";
}

std::string DefaultCablePath()
{
    // An empty variable counts as unset. The fallback name carries the user id, so two ends
    // started by one user meet at the same file while other users get their own.
    if (const char* pszRuntime = std::getenv("XDG_RUNTIME_DIR"); pszRuntime != nullptr && *pszRuntime != '\0')
        return std::string(pszRuntime) + "/quorix-cable";
    return "/tmp/quorix-cable-" + std::to_string(::getuid());
}
