// ZEPH — gain-staging audio effect plug-in.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The processor called the way careless and hostile hosts call it: out of
// order, with odd buffers, with the window opened and closed while audio runs,
// two instances at once, long runs of tiny and non-finite samples, and state
// blobs no well-behaved host would hand back. Nothing may crash, the gain
// stays exact, and the measurement follows its rules.
#include "ExactCompare.h"
#include "MessagePump.h"
#include "StateBytes.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#if defined(__SSE__) || defined(__x86_64__)
    #include <xmmintrin.h>
    #define ZEPH_TEST_HAS_MXCSR 1
#else
    #define ZEPH_TEST_HAS_MXCSR 0
#endif

using namespace zeph::test;

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kGainDb = -6.5f;

bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }

// Fills every channel with a sine whose amplitude halves per channel.
void fillChannels (juce::AudioBuffer<float>& buffer, float amplitude)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        fillSine (buffer, ch, amplitude / static_cast<float> (1 << ch));
}

// Runs one block and checks that every sample of every channel left at
// exactly the input times the gain of the parameter.
void runExact (LumnAudioProcessor& p, juce::AudioBuffer<float>& buffer, float gainDb)
{
    const juce::AudioBuffer<float> input (buffer);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    const float g = juce::Decibels::decibelsToGain (gainDb);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_TRUE (sameBits (buffer.getSample (ch, i), input.getSample (ch, i) * g))
                << "channel " << ch << " sample " << i << " of " << buffer.getNumSamples();
}

juce::TextButton* findButton (juce::Component& editor, const juce::String& text)
{
    for (auto* child : editor.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child);
            button != nullptr && button->getButtonText() == text)
            return button;
    return nullptr;
}

} // namespace

// The calls hosts make out of order or with buffers other than the prepared
// ones. After each sequence the counts describe exactly the samples since the
// last serviced reset, and the peak the loudest of them.
TEST (HostileHost, CallSequences)
{
    struct Step
    {
        enum Kind
        {
            prepare,
            release,
            block
        } kind;
        double rate = 0.0;
        int channels = 0, samples = 0;
        float amplitude = 0.0f;
    };
    const auto prepare = [] (double rate, int size) { return Step{ Step::prepare, rate, 0, size, 0.0f }; };
    const auto release = Step{ Step::release };
    const auto block = [] (int channels, int samples, float amplitude) {
        return Step{ Step::block, 0.0, channels, samples, amplitude };
    };

    const struct
    {
        const char* name;
        std::vector<Step> steps;
        std::uint64_t count0, count1;
        float peak;
    } cases[] = {
        { "processBlock before prepareToPlay", { block (2, 480, 0.5f), block (2, 480, 0.25f) }, 960, 960, 0.5f },
        { "blocks larger than prepared",
          { prepare (48000.0, 64), block (2, 4096, 0.5f), block (2, 1 << 16, 0.25f), block (2, 64, 0.25f) },
          4096 + (1 << 16) + 64,
          4096 + (1 << 16) + 64,
          0.5f },
        { "new sample rate mid-stream",
          { prepare (48000.0, 512), block (2, 480, 0.5f), prepare (96000.0, 1024), block (2, 960, 0.25f) },
          960,
          960,
          0.25f },
        { "releaseResources then processBlock",
          { prepare (48000.0, 512), block (2, 480, 0.5f), release, block (2, 240, 0.25f) },
          720,
          720,
          0.5f },
        { "release, prepare again at another rate",
          { prepare (48000.0, 512), block (2, 480, 0.5f), release, prepare (44100.0, 256), block (2, 240, 0.25f) },
          240,
          240,
          0.25f },
        { "zero-length block services the first reset", { block (2, 0, 0.0f), block (2, 96, 0.25f) }, 96, 96, 0.25f },
        { "zero-channel block services a pending reset",
          { block (2, 480, 0.5f), prepare (48000.0, 512), block (0, 480, 0.0f) },
          0,
          0,
          0.0f },
        { "mono blocks between stereo ones",
          { block (2, 480, 0.25f), block (1, 240, 0.5f), block (2, 48, 0.25f) },
          768,
          528,
          0.5f },
        { "more channels than any layout allows", { block (8, 256, 0.5f) }, 256, 256, 0.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LumnAudioProcessor p;
        setPlain (p, ParamIDs::gainDb, kGainDb);
        for (const auto& s : c.steps)
        {
            if (s.kind == Step::prepare)
                p.prepareToPlay (s.rate, s.samples);
            else if (s.kind == Step::release)
                p.releaseResources();
            else
            {
                juce::AudioBuffer<float> buffer (s.channels, s.samples);
                fillChannels (buffer, s.amplitude);
                runExact (p, buffer, kGainDb);
            }
        }
        const auto& st = p.gainStager;
        EXPECT_EQ (st.sampleCount[0].load(), c.count0);
        EXPECT_EQ (st.sampleCount[1].load(), c.count1);
        EXPECT_FLOAT_EQ (st.getMaxPeak(), c.peak);
        EXPECT_FALSE (st.resetRequested.load());
        EXPECT_EQ (st.hasMeasurement(), c.count0 + c.count1 > 0);
    }
}

// A host's floating-point mode is its own: the denormal flushing processBlock
// switches on is switched off again before it returns.
#if ZEPH_TEST_HAS_MXCSR
TEST (HostileHost, LeavesTheHostsFloatingPointModeAsItFoundIt)
{
    LumnAudioProcessor p;
    p.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;

    const unsigned int original = _mm_getcsr();
    for (const unsigned int flushBits : { 0x0000u, 0x8040u })
    {
        _mm_setcsr ((original & ~0x8040u) | flushBits);
        const unsigned int before = _mm_getcsr();
        fillChannels (buffer, 0.5f);
        p.processBlock (buffer, midi);
        EXPECT_EQ (_mm_getcsr(), before);
    }
    _mm_setcsr (original);
}
#endif

// The host opens and closes the window again and again while its audio
// thread keeps calling processBlock: each editor reads the stager, paints and
// clicks RESET while blocks run, and goes away without leaving anything behind.
TEST (HostileHost, EditorOpenedAndClosedWhileAudioRuns)
{
    LumnAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    setPlain (p, ParamIDs::gainDb, kGainDb);

    std::atomic<bool> stop{ false };
    std::atomic<int> blocks{ 0 }, inexact{ 0 };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 512), input (2, 512);
            juce::MidiBuffer midi;
            fillChannels (input, 0.5f);
            const float g = juce::Decibels::decibelsToGain (kGainDb);
            while (!stop.load())
            {
                buffer.makeCopyOf (input, true);
                p.processBlock (buffer, midi);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 512; ++i)
                        if (!sameBits (buffer.getSample (ch, i), input.getSample (ch, i) * g))
                        {
                            inexact.fetch_add (1);
                            break;
                        }
                blocks.fetch_add (1);
            }
        });

    constexpr int kOpenings = 60;
    for (int i = 0; i < kOpenings; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
        ASSERT_NE (editor, nullptr);
        if (i % 4 == 0)
        {
            const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
            EXPECT_EQ (image.getWidth(), 480);
        }
        if (i % 3 == 0)
        {
            zeph::test::pumpFor (40); // at least one refresh tick
            auto* reset = findButton (*editor, "RESET");
            ASSERT_NE (reset, nullptr);
            reset->onClick();
        }
    }

    // Let the audio thread service the last reset before stopping it.
    const int seen = blocks.load();
    while (blocks.load() < seen + 2)
        std::this_thread::yield();
    stop = true;
    audio.join();

    EXPECT_EQ (inexact.load(), 0) << "of " << blocks.load() << " blocks";
    EXPECT_FALSE (p.gainStager.resetRequested.load());
    EXPECT_TRUE (p.gainStager.hasMeasurement());
    EXPECT_FLOAT_EQ (p.gainStager.getMaxPeak(), 0.5f);
    EXPECT_EQ (p.gainStager.sampleCount[0].load() % 512, 0u);
}

// Two instances in one host share nothing: each applies its own gain,
// measures its own input, freezes on its own SET and saves its own state.
TEST (HostileHost, TwoInstancesSideBySide)
{
    LumnAudioProcessor a, b;
    a.prepareToPlay (48000.0, 480);
    b.prepareToPlay (44100.0, 256);
    setPlain (a, ParamIDs::gainDb, 6.0f);
    setPlain (b, ParamIDs::gainDb, -12.5f);
    setPlain (b, ParamIDs::mode, 1.0f);
    setPlain (b, ParamIDs::target, -6.0f);

    std::unique_ptr<juce::AudioProcessorEditor> editorA (a.createEditor()), editorB (b.createEditor());

    for (int round = 0; round < 20; ++round)
    {
        juce::AudioBuffer<float> blockA (2, 480), blockB (1, 256);
        fillChannels (blockA, 1.0f);
        fillChannels (blockB, 0.25f);
        runExact (a, blockA, 6.0f);
        runExact (b, blockB, -12.5f);
        if (round == 9)
            b.gainStager.markCommitted();
    }

    // a: 20 stereo blocks of a full-scale sine, RMS; b: frozen after 10 mono blocks, Peak.
    EXPECT_EQ (a.gainStager.sampleCount[0].load(), 20u * 480u);
    EXPECT_NEAR (a.gainStager.getMeasuredDb(), -3.0103f, 1e-3f);
    EXPECT_NEAR (a.gainStager.getSuggestedGainDb(), -18.0f + 3.0103f, 1e-3f);
    EXPECT_FALSE (a.gainStager.committed.load());
    EXPECT_EQ (b.gainStager.sampleCount[0].load(), 10u * 256u);
    EXPECT_EQ (b.gainStager.sampleCount[1].load(), 0u);
    EXPECT_NEAR (b.gainStager.getMeasuredDb(), -12.0412f, 1e-3f);
    EXPECT_NEAR (b.gainStager.getSuggestedGainDb(), -6.0f + 12.0412f, 1e-3f);

    // RESET in a's window clears a only.
    auto* resetA = findButton (*editorA, "RESET");
    ASSERT_NE (resetA, nullptr);
    resetA->onClick();
    EXPECT_TRUE (a.gainStager.resetRequested.load());
    EXPECT_FALSE (b.gainStager.resetRequested.load());

    juce::MemoryBlock stateA, stateB;
    a.getStateInformation (stateA);
    b.getStateInformation (stateB);
    EXPECT_NE (stateA, stateB);
    LumnAudioProcessor restored;
    restored.setStateInformation (stateB.getData(), static_cast<int> (stateB.getSize()));
    EXPECT_FLOAT_EQ (plain (restored, ParamIDs::gainDb), -12.5f);
    EXPECT_FLOAT_EQ (plain (a, ParamIDs::gainDb), 6.0f);
}

// Long runs of one kind of bad sample in channel 0 next to ordinary audio in
// channel 1: channel 1 leaves at exactly its gain, no peak ever becomes NaN,
// and the readings stay usable.
TEST (HostileInput, LongRunsOfTinyAndNonFiniteSamples)
{
    const float subnormal = 1e-38f; // below FLT_MIN: a denormal
    ASSERT_LT (subnormal, FLT_MIN);

    const struct
    {
        const char* name;
        float a, b; // channel 0 alternates between these
        bool peakInfinite;
    } cases[] = {
        { "denormals", subnormal, -subnormal, false },
        { "smallest denormal", std::numeric_limits<float>::denorm_min(), 0.0f, false },
        { "tiny normals whose gained value is denormal", 2.0f * FLT_MIN, -2.0f * FLT_MIN, false },
        { "NaN", kNaN, -kNaN, false },
        { "+inf and -inf", kInf, -kInf, true },
        { "NaN and inf", kNaN, kInf, true },
    };

    constexpr int kBlocks = 400;  // 192000 samples a channel: four seconds at 48 kHz
    constexpr int kSamples = 480; // whole cycles of the test sine
    const float g = juce::Decibels::decibelsToGain (kGainDb);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        for (const float modeIndex : { 0.0f, 1.0f })
        {
            LumnAudioProcessor p;
            p.prepareToPlay (48000.0, kSamples);
            setPlain (p, ParamIDs::gainDb, kGainDb);
            setPlain (p, ParamIDs::mode, modeIndex);
            const auto& st = p.gainStager;

            juce::AudioBuffer<float> buffer (2, kSamples);
            juce::MidiBuffer midi;
            for (int b = 0; b < kBlocks; ++b)
            {
                for (int i = 0; i < kSamples; ++i)
                    buffer.setSample (0, i, (i & 1) != 0 ? c.b : c.a);
                fillSine (buffer, 1, 0.5f);
                const juce::AudioBuffer<float> input (buffer);
                p.processBlock (buffer, midi);

                for (int i = 0; i < kSamples; ++i)
                {
                    ASSERT_TRUE (sameBits (buffer.getSample (1, i), input.getSample (1, i) * g)) << i;
                    // Channel 0 keeps its kind: NaN stays NaN, an infinity keeps
                    // its sign, and a finite sample leaves at its gain or, when
                    // that is below the normal range, flushed to zero.
                    const float in = input.getSample (0, i), out = buffer.getSample (0, i);
                    if (std::isnan (in))
                        ASSERT_TRUE (std::isnan (out)) << i;
                    else if (std::isinf (in))
                        ASSERT_EQ (out, in) << i;
                    else
                        ASSERT_TRUE (sameBits (out, in * g) ||
                                     (zeph::exactlyEqual (out, 0.0f) && std::abs (in * g) < FLT_MIN))
                            << in << " -> " << out;
                }

                ASSERT_FALSE (std::isnan (st.peakLevel[0].load())) << "block " << b;
                ASSERT_FALSE (std::isnan (st.peakLevel[1].load())) << "block " << b;
                ASSERT_TRUE (std::isfinite (st.getSuggestedGainDb())) << "block " << b;
            }

            EXPECT_EQ (st.sampleCount[0].load(), static_cast<std::uint64_t> (kBlocks * kSamples));
            EXPECT_EQ (st.sampleCount[1].load(), static_cast<std::uint64_t> (kBlocks * kSamples));
            EXPECT_TRUE (std::isfinite (st.sumSquares[1].load()));
            EXPECT_FLOAT_EQ (st.peakLevel[1].load(), 0.5f);
            EXPECT_EQ (std::isinf (st.peakLevel[0].load()), c.peakInfinite);
            if (!c.peakInfinite)
            {
                EXPECT_LE (st.peakLevel[0].load(), 2.0f * FLT_MIN);
                // Channel 0 is (nearly) silent or NaN, so channel 1's level is the one shown
                // in Peak mode; in RMS mode a NaN channel 0 wins and the suggestion is 0.
                const bool nanLevel = std::isnan (c.a) && zeph::exactlyEqual (modeIndex, 0.0f);
                if (!nanLevel)
                {
                    EXPECT_NEAR (st.getMeasuredDb(), zeph::exactlyEqual (modeIndex, 1.0f) ? -6.0206f : -9.0309f, 1e-3f);
                }
                else
                {
                    EXPECT_EQ (st.getSuggestedGainDb(), 0.0f);
                }
            }
            else
            {
                EXPECT_EQ (st.getSuggestedGainDb(), 0.0f);
            }
        }
    }
}

// Text the framework cannot read safely is refused, and it never reads past
// the end of the text. Its UTF-8 reading trusts every lead byte: on the first
// blob below (the state fuzzer found it) the XML parser steps past the end of
// its copy of the text, which AddressSanitizer reports as a heap buffer
// over-read; on others it reads a value out of damaged text, or reads an
// overlong form differently at every save. Its character-reference reader
// steps past the end of text that stops inside "&#x...".
// Valid multi-byte text in a foreign child is kept and saved back.
TEST (HostileState, TextTheFrameworkCannotReadIsRefused)
{
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    const std::string param = "<PARAM id=\"gainDb\" value=\"3.0\"/>";
    const std::string params = "<Params>" + param + "</Params>";

    const auto blobOf = [] (const std::string& text, bool terminated)
    {
        auto b = makeBlob (text);
        if (!terminated)
            b.pop_back();
        return b;
    };
    const auto raw = [] (const char* bytes, std::size_t size) {
        return Bytes (reinterpret_cast<const std::uint8_t*> (bytes),
                      reinterpret_cast<const std::uint8_t*> (bytes) + size);
    };

    // A length field of 90 cuts the text inside the declaration's 0xFF run.
    static const char found[] =
        "VC2!Z\000\000\000<\077xml versi"
        "\377\377\377\377\377\377\377\377\377\377\377\377\377\377\377\377\377\377\377\377\377\377"
        "on=\"1.mode0\" encogainDb\" value=\"-14.9899ding=\"UTF-8\"\077> <Params>"
        "<PARAM id=\"gainDb\" value=\"1.234\"/></Params>";

    const struct
    {
        const char* name;
        Bytes blob; // exactly as long as the host says, so an over-read also leaves the vector
    } refused[] = {
        { "bytes the state fuzzer found", raw (found, sizeof (found)) },
        { "comment ending in lead bytes", blobOf (decl + "<!--\xF0\xF0\xF0\xF0\xF0", true) },
        { "lead byte as the last byte, no terminating zero", blobOf (decl + params + "\xE0", false) },
        { "0xFF inside a value", blobOf (decl + "<Params><PARAM id=\"gainDb\" value=\"3\xFF\"/></Params>", true) },
        { "continuation byte without a lead",
          blobOf (decl + "<Params><PARAM id=\"gainDb\" value=\"3.0\x80\"/></Params>", true) },
        // The framework reads these, but not the same way twice: an overlong
        // 'F' in a tag name loses a character at every save and restore.
        { "overlong encoding in the root tag", blobOf (decl + "<\xC1\x86ml>" + param + "</\xC1\x86ml>", true) },
        { "UTF-16 surrogate", blobOf (decl + "<Params><X a=\"\xED\xA0\x80\"/>" + param + "</Params>", true) },
        { "above U+10FFFF", blobOf (decl + "<Params><X a=\"\xF4\x90\x80\x80\"/>" + param + "</Params>", true) },
        // Refused before the framework's reader sees them, which would step
        // past the end of the text.
        { "hexadecimal reference cut off by the end", blobOf (decl + "<Other>" + param + "<P&#xd", false) },
        { "hexadecimal reference cut off in a value",
          blobOf (decl + "<Params><PARAM id=\"gainDb\" value=\"&#x3", false) },
    };

    for (const auto& c : refused)
    {
        SCOPED_TRACE (c.name);
        LumnAudioProcessor p;
        setPlain (p, ParamIDs::gainDb, -2.0f);
        juce::MemoryBlock before, after;
        p.getStateInformation (before);
        p.setStateInformation (c.blob.data(), static_cast<int> (c.blob.size()));

        EXPECT_FLOAT_EQ (plain (p, ParamIDs::gainDb), -2.0f);
        p.getStateInformation (after);
        EXPECT_EQ (after, before);
    }

    // U+00E9, U+03A9 and U+1F600 in a child the plug-in does not know: kept,
    // saved as character references, and restored to the same bytes.
    LumnAudioProcessor p;
    const auto blob = blobOf (decl + "<Params><X note=\"\xC3\xA9\xCE\xA9\xF0\x9F\x98\x80\"/>"
                                     "<PARAM id=\"gainDb\" value=\"3.0\"/></Params>",
                              true);
    p.setStateInformation (blob.data(), static_cast<int> (blob.size()));
    EXPECT_FLOAT_EQ (plain (p, ParamIDs::gainDb), 3.0f);
    juce::MemoryBlock saved, savedAgain;
    p.getStateInformation (saved);
    const std::string savedText (static_cast<const char*> (saved.getData()) + 8, saved.getSize() - 9);
    EXPECT_NE (savedText.find ("<X note=\"&#233;&#937;&#128512;\"/>"), std::string::npos) << savedText;
    LumnAudioProcessor again;
    again.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    again.getStateInformation (savedAgain);
    EXPECT_EQ (savedAgain, saved);
}

// The framework's parser takes an attribute given twice and its tree keeps
// both copies: the state object reads the first, the next save writes the
// last. Whatever a blob repeats, the live values are those of the first
// copy, and the saved blob restores exactly those values.
TEST (HostileState, RepeatedAttributesRestoreWhatIsHeld)
{
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    const struct
    {
        const char* name;
        std::string children;
        float gainDb, mode, target;
    } cases[] = {
        { "value twice", "<PARAM id=\"mode\" value=\"1.0\" value=\"-40.0\"/>", -2.0f, 1.0f, -30.0f },
        { "value twice, first not a number", "<PARAM id=\"gainDb\" value=\"1.0x\" value=\"12\"/>", 1.0f, 0.0f, -30.0f },
        { "id twice, first foreign", "<PARAM id=\"gainDb\" value=\"1\"/><PARAM id=\"x\" id=\"gainDb\" value=\"5\"/>",
          1.0f, 0.0f, -30.0f },
        { "id twice, first ours", "<PARAM id=\"target\" id=\"x\" value=\"-6\"/>", -2.0f, 0.0f, -6.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LumnAudioProcessor p;
        setPlain (p, ParamIDs::gainDb, -2.0f);
        setPlain (p, ParamIDs::target, -30.0f);
        const std::string text = decl + "<Params>" + c.children + "</Params>";
        load (p, makeBlob (text));

        EXPECT_FLOAT_EQ (plain (p, ParamIDs::gainDb), c.gainDb);
        EXPECT_FLOAT_EQ (plain (p, ParamIDs::mode), c.mode);
        EXPECT_FLOAT_EQ (plain (p, ParamIDs::target), c.target);

        juce::MemoryBlock saved, savedAgain;
        p.getStateInformation (saved);
        LumnAudioProcessor restored;
        restored.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        EXPECT_FLOAT_EQ (plain (restored, ParamIDs::gainDb), c.gainDb);
        EXPECT_FLOAT_EQ (plain (restored, ParamIDs::mode), c.mode);
        EXPECT_FLOAT_EQ (plain (restored, ParamIDs::target), c.target);
        restored.getStateInformation (savedAgain);
        EXPECT_EQ (savedAgain, saved);
    }
}

// Values with exponents of ten digits and more: the framework's number reader
// keeps the exponent in an int, which overflows (undefined behaviour, reported
// by the sanitizer build). Such a number lies far outside any double's range,
// so it restores as the framework reads an exponent that fits: an infinity,
// limited to the range, or zero.
TEST (HostileState, ExponentsTooLongForTheFrameworksReader)
{
    const struct
    {
        const char* value;
        float gainDb;
    } cases[] = {
        { "1e99999999999", 24.0f },         { "-1e+99999999999", -24.0f },
        { "1e-99999999999", 0.0f },         { "7.5e-00000000000000000000001", 0.75f },
        { "2E0000000000000000001", 20.0f }, { " -3.0e12345678901234567890x", -24.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        LumnAudioProcessor p;
        setPlain (p, ParamIDs::gainDb, -2.0f);
        const std::string text = std::string ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Params><PARAM id=\"gainDb\" "
                                              "value=\"") +
                                 c.value + "\"/></Params>";
        load (p, makeBlob (text));
        EXPECT_FLOAT_EQ (plain (p, ParamIDs::gainDb), c.gainDb);
    }
}

// The framework's XML reader loops forever on a processing instruction that
// follows text inside an element (the state fuzzer found one). A saved blob
// carries only the XML declaration at its start, so any other "<?" refuses
// the blob; comments, which the reader handles, do not.
TEST (HostileState, ProcessingInstructionsAfterTheDeclarationAreRefused)
{
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    const std::string param = "<PARAM id=\"gainDb\" value=\"3.0\"/>";
    const struct
    {
        const char* name;
        std::string text;
        bool taken;
    } cases[] = {
        { "after text inside the root", decl + "<Params>" + param + "x<?pi?>y</Params>", false },
        { "between children", decl + "<Params>" + param + "<?pi?></Params>", false },
        { "before the root", decl + "<?pi?><Params>" + param + "</Params>", false },
        { "second declaration", decl + decl + "<Params>" + param + "</Params>", false },
        { "comments inside and before the root", decl + "<!-- a --><Params><!-- b -->" + param + "</Params>", true },
        { "no declaration", "<Params>" + param + "</Params>", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LumnAudioProcessor p;
        setPlain (p, ParamIDs::gainDb, -2.0f);
        load (p, makeBlob (c.text));
        EXPECT_FLOAT_EQ (plain (p, ParamIDs::gainDb), c.taken ? 3.0f : -2.0f);
    }
}

// The framework's XML reader, its tree conversion and its writer recurse once
// per level of nesting: a blob nested a few thousand levels deep overflows
// the stack of the thread that restores it. A saved blob nests two levels
// (more only inside a foreign child), so text nested deeper than 256 levels
// is refused; so is a document type declaration, whose entities the reader
// expands into further elements.
TEST (HostileState, DeepNestingAndDocumentTypesAreRefused)
{
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    const std::string param = "<PARAM id=\"gainDb\" value=\"3.0\"/>";
    const auto nested = [] (int levels)
    {
        std::string s;
        for (int i = 0; i < levels; ++i)
            s += "<a>";
        for (int i = 0; i < levels; ++i)
            s += "</a>";
        return s;
    };
    const auto deepNotNested = [] (int count)
    {
        // Many elements, each closed at once (by "/>" or by its end tag), and
        // comments, CDATA and quoted values that hold what looks like tags.
        std::string s;
        for (int i = 0; i < count; ++i)
            s += "<b q=\"<c>\"/><!-- <d> --><e a='>'></e>";
        return s;
    };

    const struct
    {
        const char* name;
        std::string text;
        bool taken;
    } cases[] = {
        { "200000 levels", decl + "<Params>" + param + nested (200000) + "</Params>", false },
        { "300 levels", decl + "<Params>" + param + nested (300) + "</Params>", false },
        { "254 levels below the root", decl + "<Params>" + param + nested (254) + "</Params>", true },
        { "many elements side by side", decl + "<Params>" + param + deepNotNested (2000) + "</Params>", true },
        { "document type",
          "<?xml version=\"1.0\"?><!DOCTYPE Params [<!ENTITY g \"3.0\">]><Params>" + param + "</Params>", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LumnAudioProcessor p;
        setPlain (p, ParamIDs::gainDb, -2.0f);
        load (p, makeBlob (c.text));
        EXPECT_FLOAT_EQ (plain (p, ParamIDs::gainDb), c.taken ? 3.0f : -2.0f);

        // What is taken saves and restores as itself.
        juce::MemoryBlock saved, savedAgain;
        p.getStateInformation (saved);
        LumnAudioProcessor again;
        again.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        again.getStateInformation (savedAgain);
        EXPECT_EQ (savedAgain, saved);
    }
}
