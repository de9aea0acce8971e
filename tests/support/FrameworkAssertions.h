// ExpectFrameworkAssertions: marks where a test expects the framework to assert.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>

namespace zeph::test
{
// In builds with the framework's assertions on, the test main fails the
// running test on any of them. A test that deliberately hands the framework
// what it warns about (damaged state blobs, a NaN from the host, focus for a
// component that is not on screen) holds one of these while it does so.
inline std::atomic<int> frameworkAssertionsExpected{ 0 };

struct ExpectFrameworkAssertions
{
    ExpectFrameworkAssertions() noexcept { ++frameworkAssertionsExpected; }
    ~ExpectFrameworkAssertions() { --frameworkAssertionsExpected; }
    ExpectFrameworkAssertions (const ExpectFrameworkAssertions&) = delete;
    ExpectFrameworkAssertions& operator= (const ExpectFrameworkAssertions&) = delete;
};
} // namespace zeph::test
