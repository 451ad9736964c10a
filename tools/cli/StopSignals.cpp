#include "StopSignals.h"

#include <csignal>
#include <initializer_list>

namespace {

// Written by the handler, read by the threads that run sessions.
volatile std::sig_atomic_t s_nStopSignal = 0;

void OnStopSignal(int nSignal)
{
    if (s_nStopSignal == 0)
        s_nStopSignal = nSignal;
}

}  // namespace

void CatchStopSignals()
{
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // Reads and writes of files go on where they were: the run stops at
    // the next instruction to the chip, not in the middle of a file.
    action.sa_flags = SA_RESTART;
    for (int nSignal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(nSignal, &action, nullptr);
}

int StopSignal() { return s_nStopSignal; }

const char* StopSignalName(int nSignal)
{
    switch (nSignal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}
