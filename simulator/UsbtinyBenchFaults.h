// What can go wrong with the simulated bench's USBtinyISP, as
// QUORIX_SIMULATED_USBTINY names it in the environment, so that the
// programs' answers to a programmer that lets the user down can be seen
// (and tested through the executables): a comma-separated list of
//   absent      not plugged in
//   denied      plugged in, but its device node is not the user's to open
//   unplug:N    pulled out once it has answered N more requests
//   unpowered   the chip on its header has no supply
//   lacks:R     its firmware does not know request R (0-255)
#pragma once

#include "Types.h"

#include <optional>
#include <set>
#include <string_view>

namespace simulator {

struct UsbtinyBenchFaults {
    static constexpr const char* kVariable = "QUORIX_SIMULATED_USBTINY";

    bool bAbsent = false;
    bool bDenied = false;
    bool bUnpowered = false;
    std::optional<int> nUnplugAfter;
    std::set<BYTE> missing;
};

// The faults the text names; throws std::runtime_error naming the variable
// and what it takes when the text is malformed.
UsbtinyBenchFaults ParseUsbtinyBenchFaults(std::string_view text);

}  // namespace simulator
