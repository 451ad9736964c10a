/*
 * Turns a comma-separated text into a UsbtinyBenchFaults. ParseUsbtinyBenchFaults cuts the text at
 * its commas and hands each piece to ParseItem, which sets one field or adds one request to the
 * set; ParseNumber reads the number after the colon. The first piece that fits nothing ends the
 * parse with an exception, so no half-filled result is returned.
 */
#include "UsbtinyBenchFaults.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <string>

namespace simulator {

namespace {

// A whole decimal number within [0, nMost], nothing else.
bool ParseNumber(std::string_view text, unsigned nMost, unsigned& nValue)
{
    const auto [pEnd, error] = std::from_chars(text.data(), text.data() + text.size(), nValue);
    // The scan must stop at the end of the text, so "12x" fails. A sign or a blank in front fails
    // too, since from_chars skips neither for an unsigned.
    return !text.empty() && error == std::errc() && pEnd == text.data() + text.size() && nValue <= nMost;
}

// One item of the list into faults; false when it is none of them.
bool ParseItem(std::string_view item, UsbtinyBenchFaults& faults)
{
    // More requests than any command of the largest part makes.
    constexpr unsigned kMostRequests = 100000000;
    constexpr unsigned kLastRequest = 255;
    unsigned nValue = 0;
    if (item == "absent")
        faults.bAbsent = true;
    else if (item == "denied")
        faults.bDenied = true;
    else if (item == "unpowered")
        faults.bUnpowered = true;
    else if (item.starts_with("unplug:") && ParseNumber(item.substr(7), kMostRequests, nValue))
        faults.nUnplugAfter = static_cast<int>(nValue);
    else if (item.starts_with("lacks:") && ParseNumber(item.substr(6), kLastRequest, nValue))
        faults.missing.insert(static_cast<BYTE>(nValue));
    else
        return false;
    return true;
}

}  // namespace

UsbtinyBenchFaults ParseUsbtinyBenchFaults(std::string_view text)
{
    UsbtinyBenchFaults faults;
    // With <= a trailing comma still yields an empty last item, which is refused: in "absent," the
    // second item starts at 7, the text's size.
    for (std::size_t nStart = 0; nStart <= text.size();) {
        const std::size_t nComma = std::min(text.find(',', nStart), text.size());
        if (!ParseItem(text.substr(nStart, nComma - nStart), faults))
            throw std::runtime_error(std::string(UsbtinyBenchFaults::kVariable) + "=" + std::string(text) +
                                     ": give a comma-separated list of absent, denied, unplug:N (N requests "
                                     "answered first), unpowered and lacks:R (a request 0-255)");
        nStart = nComma + 1;
    }
    return faults;
}

}  // namespace simulator
