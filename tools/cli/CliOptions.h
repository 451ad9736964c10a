// The command line of quorix-cli: one command, its file or lock mode, and
// the options that override the window's stored settings.
#pragma once

#include "Parts.h"

#include <string>

class CCliOptions {
public:
    enum class Outcome { Run, Help, Version, Error };

    // Fills the options from argv; on Error, strError says what is wrong.
    Outcome Parse(int argc, const char* const argv[], std::string& strError);

    std::string m_strCommand;
    // The command's FILE, or the lock mode "1" or "2".
    std::string m_strArgument;
    // 0 where the option was not given: the stored setting applies.
    int m_nPort = 0;
    unsigned m_nDelayBit = 0;
    unsigned m_nDelayByte = 0;
    bool m_bForce = false;
    bool m_bSimulate = false;
    // --simulate=PART; null: the design's part.
    const PartInfo* m_pSimulatedPart = nullptr;
    bool m_bQuiet = false;

private:
    // Each returns what is wrong, or nothing.
    std::string SetValueOption(const std::string& strName, const std::string& strValue);
    std::string CheckCommand() const;
};

const char* CliUsage();
