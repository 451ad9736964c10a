// quorix-cli on several cables at once, for a production bench: the
// command runs on every port given, each on a thread of its own, and each
// port's lines come out with the port in front; the exit status is the
// worst of them.
#pragma once

#include "CliOptions.h"
#include "CliSession.h"

#include <cstdio>

// The ports are opened one after the other first, as the port layer's
// tables are shared; only then do the sessions run side by side.
int RunOnPorts(const CCliOptions& options, const CCliSettings& settings, const CCliCables& cables, std::FILE* pOut,
               std::FILE* pErr);
