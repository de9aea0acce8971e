// ClapFixture: one test host with one ZEPH.clap instance per test, failing the test on any broken thread rule.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// What the CLAP suites share: the fixture (a host and an instance, and at the
// end the host's problems, which must be none: a host function called on the
// wrong thread, an error or misbehaviour the plug-in logged), the parameters
// as a CLAP host must find them, and the test signal.
#pragma once

#include "ClapHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace zeph::clap_test
{
inline std::string describe (const std::vector<std::string>& problems)
{
    std::string text;
    for (const auto& p : problems)
        text += "\n  " + p;
    return text;
}

class ClapFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        instance = std::make_unique<Instance> (host);
        ASSERT_TRUE (instance->valid()) << describe (host.problems());
    }

    void TearDown() override
    {
        instance.reset();
        EXPECT_TRUE (host.problems().empty()) << describe (host.problems());
    }

    Host host;
    std::unique_ptr<Instance> instance;
};

// The three parameters in the host's order. The ids are the ones saved in
// hosts' projects and automation: they must never change (the wrapper hashes
// the parameter ids gainDb, mode and target, as the VST3 wrapper does). All
// three are automatable; Mode, a choice, takes whole values only (stepped),
// each with its text (an enumeration), while Gain and Target are continuous.
struct ParamSpec
{
    const char* name;
    clap_id id;
    double min, max, defaultValue;
    clap_param_info_flags flags;

    // A value in the parameter's range as the framework's hosts give it
    // (0..1, worked out in single precision as a linear range does).
    float normalised (double value) const
    {
        const auto start = static_cast<float> (min), end = static_cast<float> (max);
        return std::clamp ((static_cast<float> (value) - start) / (end - start), 0.0f, 1.0f);
    }
};
inline constexpr ParamSpec kParams[] = {
    { "Gain", 3041620061u, -24.0, 24.0, 0.0, CLAP_PARAM_IS_AUTOMATABLE },
    { "Mode", 3357091u, 0.0, 1.0, 0.0, CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM },
    { "Target", 3414061457u, -40.0, 0.0, -18.0, CLAP_PARAM_IS_AUTOMATABLE },
};
// The parameter of that name or CLAP id in kParams.
inline const ParamSpec& expectedParam (const std::string& name)
{
    for (const auto& p : kParams)
        if (name == p.name)
            return p;
    throw std::invalid_argument ("no parameter named " + name);
}
inline const ParamSpec& expectedParam (clap_id id)
{
    for (const auto& p : kParams)
        if (id == p.id)
            return p;
    throw std::invalid_argument ("no parameter with the id " + std::to_string (id));
}
inline constexpr clap_id kGainId = kParams[0].id;
inline constexpr clap_id kModeId = kParams[1].id;
inline constexpr clap_id kTargetId = kParams[2].id;

inline constexpr double kPi = 3.14159265358979323846;

// Stereo test audio: a 441 Hz sine at 0.3 on the left, the same a quarter
// turn later on the right, each with a little noise from a fixed seed.
inline Instance::Stereo testSignal (size_t frames, double sampleRate, uint32_t seed = 1)
{
    Instance::Stereo s{ std::vector<float> (frames), std::vector<float> (frames) };
    uint32_t noise = seed;
    const auto next = [&noise]
    {
        noise = noise * 1664525u + 1013904223u;
        return static_cast<float> (noise >> 8) / static_cast<float> (1u << 24) - 0.5f;
    };
    const double step = 2.0 * kPi * 441.0 / sampleRate;
    for (size_t i = 0; i < frames; ++i)
    {
        s.left[i] = 0.3f * static_cast<float> (std::sin (step * static_cast<double> (i))) + 0.02f * next();
        s.right[i] = 0.3f * static_cast<float> (std::cos (step * static_cast<double> (i))) + 0.02f * next();
    }
    return s;
}
} // namespace zeph::clap_test
