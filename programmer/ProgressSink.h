// What the device operations tell whoever runs them: a status text, the
// range, step and position of a progress bar, and messages for the user.
// The main window turns these into its bar and message boxes; the terminal
// tool into a progress line.
#pragma once

#include <string>

class CProgressSink {
public:
    virtual ~CProgressSink() = default;

    virtual void SetStatus(const std::string& strText) = 0;
    // Bounds as a 16-bit progress control takes them.
    virtual void SetRange(short nLower, short nUpper) = 0;
    virtual void SetStep(int nStep) = 0;
    virtual void SetPos(int nPos) = 0;
    virtual void StepIt() = 0;
    // A result or failure the user must acknowledge.
    virtual void Message(const std::string& strText) = 0;

    // Called where an operation is about to use the port: the window opens
    // the port its settings name here. The port may still be closed after.
    virtual void OpenPort() {}
    // A lock-bit write found no port open.
    virtual void NoPortOpen() {}
    // Asked between instructions: true ends the operation once the current
    // instruction is done, with the chip powered down (a terminal's Ctrl-C).
    virtual bool StopRequested() { return false; }
};
