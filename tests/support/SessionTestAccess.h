// SessionTestAccess: the test programs' way to stop the session window's own refresh and make it themselves.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SessionWindow.h"

namespace zeph::session
{
// The session view declares this struct its friend: tests and benchmarks stop
// its 33 ms timer and call refresh() themselves, so no tick lands between the
// steps they take.
struct SessionTestAccess
{
    static juce::Timer& timer (SessionView& v) { return v; }
};
} // namespace zeph::session
