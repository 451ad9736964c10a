// The command line of quorix-cli: one command, its file or lock mode, and
// the options that override the window's stored settings.
#pragma once

#include "Parts.h"
#include "ProgrammerChoice.h"

#include <string>
#include <vector>

class CCliOptions {
public:
    enum class Outcome { Run, Help, Version, Error };

    // Fills the options from argv; on Error, strError says what is wrong.
    Outcome Parse(int argc, const char* const argv[], std::string& strError);

    std::string m_strCommand;
    // The command's FILE, or the lock mode "1" or "2"; write-fuses takes
    // up to three NAME=VALUE arguments, all in m_arguments.
    std::string m_strArgument;
    std::vector<std::string> m_arguments;
    // --part NAME: the part's row, whatever the chip's signature says.
    std::string m_strPart;
    // --programmer: what reaches the chip; a cable unless said otherwise.
    ProgrammerKind m_programmer = ProgrammerKind::Cable;
    // Empty where the option was not given: the stored setting applies.
    std::string m_strPort;
    // Every port --port names (1,2,3 runs the command on each at once).
    std::vector<std::string> m_ports;
    unsigned m_nDelayBit = 0;
    unsigned m_nDelayByte = 0;
    // Empty where not given: the stored cable applies.
    std::string m_strCable;
    // --sck-khz: the serial clock's top rate; 0: the default, safe for a
    // chip running at 1 MHz.
    unsigned m_nSckKHz = 0;
    // --baud: a serial programmer's rate.
    // 0: the programmer's own rate.
    unsigned m_nBaud = 0;
    // --chip-clock: the clock of a chip on a crystal or an external clock,
    // in Hz; 0: unknown.
    unsigned m_nChipClockHz = 0;
    std::string m_strCablePins;
    std::string m_strSimulateCable;
    bool m_bForce = false;
    bool m_bSimulate = false;
    // --simulate-no-lpt: the simulated PC has no parallel port.
    bool m_bSimulateNoLpt = false;
    // --simulate=PART; null: the design's part.
    const PartInfo* m_pSimulatedPart = nullptr;
    // --simulate-fault: after how many instructions the simulated chips'
    // MISO is lost (-1: never), and whether it is then held low rather
    // than floating.
    int m_nSimulatedMisoLostAfter = -1;
    bool m_bSimulatedMisoLow = false;
    // --simulate-fault erase-leaves:ADDRESS: a chip erase leaves that flash
    // byte as it was (-1: none).
    int m_nSimulatedEraseLeaves = -1;
    bool m_bQuiet = false;
    // -v, --verbose: how much more than the result is said.
    int m_nVerbosity = 0;
    bool m_bNoVerify = false;

private:
    // Each returns what is wrong, or nothing.
    std::string ParseValueOption(int argc, const char* const argv[], int& i);
    std::string SetValueOption(const std::string& strName, const std::string& strValue);
    std::string SetPorts(const std::string& strValue);
    // --part NAME or --simulate=NAME.
    std::string SetPart(const std::string& strName, const std::string& strValue);
    std::string SetSimulatedFault(const std::string& strValue);
    // The options that take a number: --sck-khz, --chip-clock, --bit, --byte.
    std::string SetNumberOption(const std::string& strName, const std::string& strValue);
    // The command and its arguments from what was not an option.
    std::string TakeCommand(std::vector<std::string> positional);
    std::string CheckCables() const;
    std::string CheckPorts() const;
    std::string CheckCommand() const;
};

const char* CliUsage();
