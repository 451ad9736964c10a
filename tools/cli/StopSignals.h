// The signals that ask quorix-cli to stop (SIGINT, SIGTERM, SIGHUP): caught
// so that a run on the chip ends after the current instruction with the chip
// powered down, instead of leaving it powered with RESET held low.
#pragma once

// Installs the handler, which only notes the signal.
void CatchStopSignals();
// The first stop signal that arrived, or 0.
int StopSignal();
// "SIGINT" and so on.
const char* StopSignalName(int nSignal);
