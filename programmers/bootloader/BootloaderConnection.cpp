/*
 * Finds the bootloader on a serial port by trying baud rates in turn, resetting the board at each,
 * and wraps the programmer that answered in a connection. STK500 version 1 is tried before version
 * 2 on the same reset. What each rate brought back is kept, so that when no bootloader is found
 * the bytes can be sorted into a likely cause and the error can say what to do about it.
 */
#include "BootloaderConnection.h"

#include "BoardLine.h"
#include "Machine.h"
#include "MegaBootloader.h"
#include "Stk500v1Bootloader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

namespace {

// The rates the boards ship with: the Uno, the current Nano and the Mega;
// the old Nano and the Pro Mini 328; the ATmega168 boards.
constexpr std::array<unsigned, 3> kBootloaderBauds = {115200, 57600, 19200};
constexpr unsigned kMegaBaud = 115200;
// Caps the bytes quoted in an error, for text and hex alike, so a chattering sketch cannot flood
// the message.
constexpr std::size_t kMostShown = 24;
constexpr BYTE kInSync = 0x14;
constexpr BYTE kOk = 0x10;
constexpr BYTE kNoSync = 0x15;

// Owns the programmer found, with the facts about its port that were settled while connecting. The
// reference from Programmer() is good for as long as this object lives.
class CBootloaderConnection : public CConnection {
public:
    CBootloaderConnection(std::unique_ptr<CProgrammer> pProgrammer, std::string strPath, std::string strIdentity,
                          bool bModemLines)
        : m_pProgrammer(std::move(pProgrammer)),
          m_strPath(std::move(strPath)),
          m_strIdentity(std::move(strIdentity)),
          m_bModemLines(bModemLines)
    {
    }

    CProgrammer& Programmer() override { return *m_pProgrammer; }
    std::string Where() const override { return m_strPath; }
    std::string Identity() const override { return m_strIdentity; }
    std::string Warning() const override
    {
        // With modem lines there is nothing to warn of, and the empty string says so.
        if (m_bModemLines)
            return {};
        return m_strPath +
               " cannot set DTR or RTS (no modem-control lines: a pseudo-terminal, or an adapter without them): its "
               "open was the board's only reset, so a board that was not reset then stays in its sketch";
    }

private:
    std::unique_ptr<CProgrammer> m_pProgrammer;
    std::string m_strPath;
    std::string m_strIdentity;
    bool m_bModemLines;
};

std::string Rates(std::span<const unsigned> bauds)
{
    std::string strText;
    // Three rates give "115200, 57600 or 19200 baud" and a single one "115200 baud". The first
    // item is tested before the last, so a lone rate gets no "or" in front.
    for (std::size_t n = 0; n < bauds.size(); ++n)
        strText += (n == 0 ? "" : n + 1 == bauds.size() ? " or " : ", ") + std::to_string(bauds[n]);
    return strText + " baud";
}

bool Contains(const std::string& strText, const char* pszWord) { return strText.find(pszWord) != std::string::npos; }

// What came back at one rate.
struct Heard {
    // The rate is kept beside its bytes so that the error can name where the text was seen.
    unsigned nBaud;
    std::vector<BYTE> bytes;

    std::string Text() const { return {bytes.begin(), bytes.end()}; }
    bool IsText() const
    {
        const auto nPrintable = std::count_if(
            bytes.begin(), bytes.end(), [](BYTE by) { return std::isprint(by) != 0 || by == '\r' || by == '\n'; });
        // Nine tenths must be printable, which lets a byte or so garbled by the reset pass: 9 of
        // 10 is text (90 >= 90), 8 of 10 is not (80 < 90). No bytes at all is not text, though 0
        // >= 0 would hold.
        return !bytes.empty() && nPrintable * 10 >= static_cast<std::ptrdiff_t>(bytes.size()) * 9;
    }
    bool IsModem() const
    {
        const std::string strText = Text();
        // The text test comes first, so that letters turning up by chance in binary noise do not
        // make a modem.
        return IsText() && (Contains(strText, "OK\r") || Contains(strText, "ERROR") || Contains(strText, "AT"));
    }
    // The first bytes, as text with its line ends shown.
    std::string Shown() const
    {
        std::string strShown;
        for (std::size_t n = 0; n < std::min(bytes.size(), kMostShown); ++n) {
            const char ch = static_cast<char>(bytes[n]);
            // Escaping the line ends keeps the quoted text on one line of the message.
            strShown += ch == '\r' ? std::string("\\r") : ch == '\n' ? std::string("\\n") : std::string(1, ch);
        }
        return strShown;
    }
};

// What was heard, in words: a modem's answers, a sketch's text, or bytes
// at a wrong rate; empty when nothing came at any rate.
std::string HeardText(const std::string& strPath, const std::vector<Heard>& heard, std::span<const unsigned> bauds,
                      const std::string& strReset)
{
    // Takes one of the Is tests as a member pointer and finds the first rate, in the order tried,
    // that passes it.
    const auto Find = [&heard](bool (Heard::*pfnIs)() const) {
        return std::find_if(heard.begin(), heard.end(), [pfnIs](const Heard& at) { return (at.*pfnIs)(); });
    };
    // The tests run from the most specific to the least. A modem's answer is also text, so asking
    // for text first would report it as a running sketch.
    if (const auto pModem = Find(&Heard::IsModem); pModem != heard.end())
        return strPath + " answers as a modem does (\"" + pModem->Shown() +
               "\"): it is a modem, or ModemManager is probing it (it does so to a new /dev/ttyACM* for a few "
               "seconds): wait and repeat, or keep ModemManager off the board with a udev rule setting "
               "ENV{ID_MM_DEVICE_IGNORE}=\"1\"";
    // Text at any rate outranks noise at an earlier one: garbage at 115200 and words at 57600 are
    // reported as a sketch printing at 57600.
    if (const auto pText = Find(&Heard::IsText); pText != heard.end())
        return strPath + " prints \"" + pText->Shown() + "\" at " + std::to_string(pText->nBaud) +
               " baud instead of answering: the board's sketch runs, so it was not reset into its bootloader. " +
               strReset;
    const auto pBytes = std::find_if(heard.begin(), heard.end(), [](const Heard& at) { return !at.bytes.empty(); });
    // An empty result tells the caller that the line was silent throughout, which has its own
    // message.
    if (pBytes == heard.end())
        return {};
    // STK500 version 1's answers, NoSync among them, where no bootloader
    // answers: a programmer that speaks it, after the board's own window.
    if (std::ranges::all_of(pBytes->bytes, [](BYTE by) { return by == kNoSync || by == kInSync || by == kOk; }))
        return strPath + " answers STK500 version 1 at " + std::to_string(pBytes->nBaud) +
               " baud, but out of step as no bootloader is after a reset (NoSync, 15): an ISP programmer such as the "
               "ArduinoISP sketch (--programmer arduino), or a board whose bootloader's window was missed. " +
               strReset;
    std::string strBytes;
    for (std::size_t n = 0; n < std::min(pBytes->bytes.size(), kMostShown); ++n) {
        // Holds a space, two hex digits and the terminating null.
        char szByte[4];
        std::snprintf(szByte, sizeof szByte, "%s%02X", n == 0 ? "" : " ", pBytes->bytes[n]);
        strBytes += szByte;
    }
    return strPath + " sends bytes that are no bootloader's answer (" + strBytes + ") at " + Rates(bauds) +
           ": a wrong baud rate (the Uno's and the Mega's bootloaders run at 115200, the old Nano's and the Pro "
           "Mini 328's at 57600, the ATmega168 boards' at 19200: --baud), or another device on the port";
}

// The advice depends on whether Quorix could give the reset itself: without modem lines the user
// has to press the button, with them a cut reset wire or a second program is the likelier cause.
std::string ResetText(const std::string& strPath, bool bModemLines)
{
    if (!bModemLines)
        return strPath +
               " has no modem-control lines (a pseudo-terminal, or an adapter without them), so only its open resets "
               "the board, and not while another program holds it open: press the board's reset button just as the "
               "upload starts.";
    return "Quorix reset it through DTR and RTS; a board whose auto-reset is cut (a capacitor on RESET, no DTR wire "
           "to a Pro Mini), or a port another program holds open (a serial monitor), stays in its sketch: close that "
           "program, or press the board's reset button just as the upload starts.";
}

}  // namespace

// Returns a connection for the first rate at which a bootloader answers, and throws otherwise. A
// port failure inside the loop leaves as an exception too, so the remaining rates are not tried on
// a port that went away.
std::unique_ptr<CConnection> OpenBootloader(const CProgrammerChoice& choice)
{
    // The empty test must come first, as the next one looks at the first character.
    if (choice.strPort.empty() || choice.strPort[0] != '/')
        throw CProgrammerError(
            "a board's bootloader is on its serial port: give its path, as --port /dev/ttyACM0, "
            "not '" +
            choice.strPort + "'");
    const platform::SerialPortInfo port = platform::CurrentMachine().Serial().Describe(choice.strPort);
    // The span below only views this array, so it has to outlive the loop.
    const std::array<unsigned, 1> given = {choice.nBaud};
    // A rate given by the user is the only one tried; 0 means none was given and selects the
    // shipped rates.
    const std::span<const unsigned> bauds = choice.nBaud != 0 ? std::span<const unsigned>(given) : kBootloaderBauds;
    std::vector<Heard> heard;
    std::string strProgrammer;
    bool bModemLines = true;
    for (const unsigned nBaud : bauds) {
        // Each rate gets a line of its own. The one before was destroyed at the end of its pass,
        // before this one opens the port again.
        auto pLine = std::make_unique<CBoardLine>(choice.strPort, nBaud);
        // Reset stands left of the && so that it runs at each rate, even after an earlier one
        // returned false.
        bModemLines = pLine->Reset() && bModemLines;
        // The entry is added before the probes because both are handed its byte vector to record
        // what they hear.
        heard.push_back({nBaud, {}});
        if (CStk500v1Bootloader::Syncs(*pLine, heard.back().bytes)) {
            auto pProgrammer = std::make_unique<CStk500v1Bootloader>(std::move(pLine), port);
            // Taken before the programmer is moved: as arguments of one call, the move could come
            // first and leave a null pointer here.
            std::string strIdentity = pProgrammer->Identity();
            return std::make_unique<CBootloaderConnection>(std::move(pProgrammer), choice.strPort,
                                                           std::move(strIdentity), bModemLines);
        }
        // Only the Mega's bootloader speaks version 2, at its own rate
        // unless told another.
        if ((nBaud == kMegaBaud || choice.nBaud != 0) &&
            CMegaBootloader::SignsOn(*pLine, heard.back().bytes, strProgrammer)) {
            auto pProgrammer = std::make_unique<CMegaBootloader>(std::move(pLine), port);
            std::string strIdentity = pProgrammer->Identity();
            return std::make_unique<CBootloaderConnection>(std::move(pProgrammer), choice.strPort,
                                                           std::move(strIdentity), bModemLines);
        }
        // A name in strProgrammer without a successful sign-on means another kind of device, so
        // the search ends here and the remaining rates are not tried.
        if (!strProgrammer.empty())
            throw CProgrammerError(choice.strPort + " signs on as an STK500 version 2 programmer (\"" + strProgrammer +
                                   "\"), not as the Mega's bootloader: --programmer stk500v2 programs the chip on "
                                   "its ISP cable");
    }
    // One rate without modem lines is enough to make this the advice for a port that has none.
    const std::string strReset = ResetText(choice.strPort, bModemLines);
    if (const std::string strHeard = HeardText(choice.strPort, heard, bauds, strReset); !strHeard.empty())
        throw CProgrammerError(strHeard);
    throw CProgrammerError("nothing answered on " + choice.strPort + " at " + Rates(bauds) +
                           ": the board was not reset into its bootloader, or it has none. " + strReset);
}
