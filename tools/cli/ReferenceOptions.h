// The reference command line of the field, as build tools (the Arduino IDE,
// PlatformIO, Makefiles) pass it to a programmer: -p PART -c PROGRAMMER
// -P PORT -U MEM:OP:FILE[:FMT] and the rest of its options, with values
// glued on (-patmega328p) or as the next word, single-letter flags grouped
// as getopt takes them (-vv), order free but for the -U operations, which
// run in the order given. quorix-cli takes it when its arguments are these
// options; its own commands keep their meaning otherwise.
#pragma once

#include "FileFormats.h"
#include "Parts.h"

#include <optional>
#include <string>
#include <vector>

// One -U operation.
struct CReferenceOperation {
    // As written, for messages: "flash:w:main.hex:i".
    std::string strText;
    // flash, eeprom, lfuse, hfuse, efuse, fuse, lock, signature, calibration.
    std::string strMemory;
    // 'r', 'w' or 'v'.
    char chOperation = 'w';
    std::string strFile;
    // The FMT letter: i s r e m a d h o b; none given: input auto-detected,
    // output by the name's extension, else raw binary.
    std::optional<char> chFormat;
};

class CReferenceOptions {
public:
    enum class Outcome { Run, Usage, Error };

    // Fills the options from argv; on Error, strError says what is wrong.
    Outcome Parse(int argc, const char* const argv[], std::string& strError);

    std::string m_strPart;
    // The parts -p names; m_pPart the first, the one the chip is taken for
    // unless its signature is another's of them.
    std::vector<const PartInfo*> m_parts;
    const PartInfo* m_pPart = nullptr;
    std::string m_strProgrammer;
    std::string m_strPort;
    // -b; 0: the programmer's own rate.
    unsigned m_nBaud = 0;
    // -B as a rate; 0: not given.
    std::uint32_t m_nSckHz = 0;
    // -i, in microseconds; 0: none.
    unsigned m_nPhaseDelayUs = 0;
    std::vector<CReferenceOperation> m_operations;
    bool m_bErase = false;
    bool m_bNoAutoErase = false;
    bool m_bNoVerify = false;
    bool m_bNoWrite = false;
    bool m_bForceSignature = false;
    // -x force: a fuse value that cuts the chip off is written anyway.
    bool m_bForceFuses = false;
    int m_nVerbosity = 0;
    int m_nQuietness = 0;
    // -C: accepted and never read.
    std::string m_strConfigFile;
    // -l: where the diagnostics go instead of standard error.
    std::string m_strLogFile;
    // --simulate[=PART]: the simulated PC, with that part in its sockets
    // (-p's part by default); --simulate-board-clock=HZ: a crystal on the
    // simulated boards.
    bool m_bSimulate = false;
    const PartInfo* m_pSimulatedPart = nullptr;
    std::uint32_t m_nSimulatedBoardClockHz = 0;

private:
    // One word of single-letter options from argv[i] (a value option's
    // value may be the next word, which i then passes); what is wrong, or
    // nothing.
    std::string TakeShortOptions(int argc, const char* const argv[], int& i, bool& bUsage);
    std::string TakeOption(char chOption, const std::string& strValue);
    std::string TakeLongOption(const std::string& strArgument);
    std::string TakeOperation(const std::string& strText);
    std::string TakeBitClock(const std::string& strValue);
};

// Whether the arguments are the reference command line: any of its
// single-dash options but -h and -v, which quorix-cli's own commands take.
bool IsReferenceCommandLine(int argc, const char* const argv[]);

const char* ReferenceUsage();
