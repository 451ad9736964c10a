// The two delay factors as the program uses them. The window offers 1 to
// 10; a stored value outside that still works, within bounds: 0 (absent or
// unreadable) acts as 1, and anything above the ceiling as the ceiling.
//
// The ceiling keeps every operation finite: at 100 a power-up takes 80 s
// and a full 2 KB program about 14 minutes, where an unchecked factor could
// make one command busy-wait for days with no way to stop it.
#pragma once

#include "Types.h"

#include <algorithm>

inline constexpr UINT kMaxDelayFactor = 100;

constexpr UINT StoredDelayFactor(int nStored)
{
    return nStored <= 0 ? 1 : std::min(static_cast<UINT>(nStored), kMaxDelayFactor);
}
