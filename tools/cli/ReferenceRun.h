// One run of the reference command line: every file the -U operations
// write from is loaded and checked first, then the programmer is opened, the
// chip's signature is held against -p, and the operations run in the order
// given (the chip erased first with -e, or before the first flash write
// unless -D or -n). Messages and progress go to the diagnostics stream;
// with FILE "-" standard output carries the data alone. The exit status is
// 0 when everything asked was done, 1 otherwise.
#pragma once

#include "Cables.h"
#include "ReferenceOptions.h"

#include <cstdio>
#include <vector>

// The machine (this PC or the simulated one) is installed by the caller;
// custom: the user's own cable rows, which -c finds by name.
int RunReferenceLine(const CReferenceOptions& options, const std::vector<CableInfo>& custom, std::FILE* pOut,
                     std::FILE* pErr);
