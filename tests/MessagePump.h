// ZEPH — gain-staging audio effect plug-in.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Lets a test run the message loop by hand, as a host drives it for the
// plug-in: ZEPH_TEST_CAN_PUMP_MESSAGES says whether this platform offers it.
#pragma once

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD || JUCE_WINDOWS
namespace juce
{
// The framework's own message pump step, as its plug-in wrappers use it to
// let a host drive the event loop. Returns false when nothing is pending.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce
    #define ZEPH_TEST_CAN_PUMP_MESSAGES 1
#else
    #define ZEPH_TEST_CAN_PUMP_MESSAGES 0
#endif
