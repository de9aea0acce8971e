// MessagePump: the framework's message loop run by hand in tests.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Runs the message loop by hand, as a host drives it for the plug-in:
// timers tick, posted clicks are delivered. ZEPH_TEST_CAN_PUMP_MESSAGES says
// whether this platform offers the framework's pump step; where it does not,
// the helpers fall back to a modal dispatch loop or to sleeping.
#pragma once

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD || JUCE_WINDOWS
// The framework's own message pump step, as its plug-in wrappers use it to
// let a host drive the event loop. Returns false when nothing is pending. Not
// in a public header: JUCE 7 defines it in namespace juce, JUCE 8 in
// juce::detail.
    #if JUCE_MAJOR_VERSION >= 8
namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail
namespace zeph::test
{
using juce::detail::dispatchNextMessageOnSystemQueue;
} // namespace zeph::test
    #else
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce
namespace zeph::test
{
using juce::dispatchNextMessageOnSystemQueue;
} // namespace zeph::test
    #endif
    #define ZEPH_TEST_CAN_PUMP_MESSAGES 1
#else
    #define ZEPH_TEST_CAN_PUMP_MESSAGES 0
#endif

namespace zeph::test
{
// Delivers what is pending now, at most max messages.
inline void pumpPending (int max = 1000)
{
#if ZEPH_TEST_CAN_PUMP_MESSAGES
    for (int i = 0; i < max && dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
#else
    juce::ignoreUnused (max);
#endif
}

// Runs the message loop until done() is true or timeoutMs have passed;
// returns done()'s last answer.
template <typename Predicate>
bool pumpUntil (Predicate&& done, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;
#if ZEPH_TEST_CAN_PUMP_MESSAGES
        if (!dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
#elif JUCE_MODAL_LOOPS_PERMITTED
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
#else
        juce::Thread::sleep (5);
#endif
    }
    return true;
}

// Runs the message loop for the given time.
inline void pumpFor (int milliseconds)
{
    pumpUntil ([] { return false; }, milliseconds);
}
} // namespace zeph::test
