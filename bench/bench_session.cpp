// zeph_bench_session: the session window's cost with 200 instances, against the plug-in's own windows doing the same.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// 200 real processors, each fed one block of its own level, in this
// program's session registry, the way 200 tracks with a ZEPH each fill a
// module's. Measured in the same run, interleaved:
//
// - one refresh of the session window: a settle reading of all 200
//   instances into their histories, the rows, the texts of the rows on
//   screen and the summary (SessionView::refresh), against 200 plug-in
//   windows' refreshes (one editor's updateReadouts, 200 times), the work a
//   user would otherwise have on screen for the same tracks;
// - the same refresh plus painting the whole window into an image (what the
//   screen then costs at 100 %);
// - SET ALL over 200 stable instances, against 200 single SETs (each
//   instance's own commit, what SET ALL must do at the least);
// - UNDO of that SET ALL (200 gains written back inside gestures).
//
// Prints each one's median time per iteration in milliseconds beside its
// budget (2 ms for a refresh, 20 ms for SET ALL and for UNDO), the ratios
// "ratio session refresh/200 window refreshes: X" and
// "ratio SET ALL/200 SETs: X" and "ratio UNDO/200 SETs: X", and the heap each
// instance adds to the registry and the model for its entry, its history and
// its row ("bytes per instance: X", budget 4096).
#include "EditorTestAccess.h"
#include "HeadlessWindow.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "SessionModel.h"
#include "SessionTestAccess.h"
#include "SessionWindow.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <malloc.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int kInstances = 200;
constexpr int kBlock = 512;

using zeph::session::Model;
using zeph::session::Registry;
using zeph::session::SessionView;

struct Session
{
    Session()
    {
        for (int i = 0; i < kInstances; ++i)
        {
            auto p = std::make_unique<LumnAudioProcessor>();
            p->prepareToPlay (48000.0, kBlock);
            juce::AudioProcessor::TrackProperties track;
            track.name = juce::String ("Track ") + juce::String (i + 1);
            p->updateTrackProperties (track);
            processors.push_back (std::move (p));
        }
        feed();
    }

    // One block per instance, each at its own level: a steady measurement.
    void feed()
    {
        juce::AudioBuffer<float> buffer (2, kBlock);
        juce::MidiBuffer midi;
        for (std::size_t i = 0; i < processors.size(); ++i)
        {
            const float level = juce::Decibels::decibelsToGain (-40.0f + 0.15f * static_cast<float> (i));
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), level, kBlock);
            processors[i]->processBlock (buffer, midi);
        }
    }

    // Every instance measuring afresh and stable again in the session's eyes.
    void restartAll (SessionView& view)
    {
        for (auto& p : processors)
            p->resetMeasurement();
        feed();
        for (int i = 0; i < 10; ++i)
            view.refresh();
    }

    std::vector<std::unique_ptr<LumnAudioProcessor>> processors;
};

Session* session = nullptr;

struct OpenView
{
    OpenView()
        : view (Model::ofThisModule())
        , window (view)
    {
        zeph::session::SessionTestAccess::timer (view).stopTimer();
    }
    SessionView view;
    zeph::test::HeadlessWindow window;
};

void BM_SessionRefresh (benchmark::State& state)
{
    OpenView open;
    for (auto _ : state)
        open.view.refresh();
}

void BM_SessionRefreshAndPaint (benchmark::State& state)
{
    OpenView open;
    juce::Image image (juce::Image::RGB, SessionView::kWidth, SessionView::kHeight, true);
    for (auto _ : state)
    {
        open.view.refresh();
        juce::Graphics g (image);
        open.view.paintEntireComponent (g, true);
    }
}

// The plug-in's own window on one instance, refreshed 200 times: what 200
// open windows cost per tick.
void BM_WindowRefreshes (benchmark::State& state)
{
    LumnAudioProcessorEditor editor (*session->processors.front());
    LumnEditorTestAccess::timer (editor).stopTimer();
    for (auto _ : state)
        for (int i = 0; i < kInstances; ++i)
            LumnEditorTestAccess::refresh (editor);
}

// Every instance stable again before each iteration (not timed), then
// prepared (not timed) and measured.
template <typename Prepare, typename Measured>
void afterRestart (benchmark::State& state, Prepare&& prepare, Measured&& measured)
{
    OpenView open;
    for (auto _ : state)
    {
        state.PauseTiming();
        session->restartAll (open.view);
        prepare (open.view);
        state.ResumeTiming();
        measured (open.view);
    }
}

void BM_SetAll (benchmark::State& state)
{
    afterRestart (
        state, [] (SessionView&) {}, [] (SessionView& view) { view.setAll(); });
}

void BM_SingleSets (benchmark::State& state)
{
    afterRestart (
        state, [] (SessionView&) {},
        [] (SessionView&)
        {
            for (auto& p : session->processors)
                p->commitSuggestion();
        });
}

void BM_Undo (benchmark::State& state)
{
    afterRestart (
        state, [] (SessionView& view) { view.setAll(); }, [] (SessionView& view) { view.undo(); });
}

BENCHMARK (BM_SessionRefresh);
BENCHMARK (BM_SessionRefreshAndPaint);
BENCHMARK (BM_WindowRefreshes);
BENCHMARK (BM_SetAll)->Iterations (20);
BENCHMARK (BM_SingleSets)->Iterations (20);
BENCHMARK (BM_Undo)->Iterations (20);

class MedianReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
                nsPerIteration[run.run_name.function_name] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns (runs);
    }
    std::map<std::string, double> nsPerIteration;
};

// An instance as the registry sees it, for a registry of the benchmark's own.
class Member : public zeph::session::Member
{
public:
    explicit Member (LumnAudioProcessor& p)
        : processor (p)
    {
    }
    const GainStager& sessionMeasurement() const noexcept override { return processor.gainStager; }
    Parameters sessionParameters() const noexcept override
    {
        const auto value = [this] (const char* id) { return processor.apvts.getRawParameterValue (id)->load(); };
        return { value (ParamIDs::gainDb), GainStager::modeForIndex (value (ParamIDs::mode)),
                 value (ParamIDs::target) };
    }
    Activity sessionActivity() const noexcept override { return { false, 0 }; }
    void sessionCommit() override { processor.commitSuggestion(); }
    void sessionReset() override { processor.resetMeasurement(); }
    void sessionRestore (float, bool) override {}

private:
    LumnAudioProcessor& processor;
};

// The heap a registry and a model take for 200 instances, measured on ones
// of their own: the entries with their names, the histories, and the rows.
double bytesPerInstance()
{
    std::vector<std::unique_ptr<Member>> members;
    for (auto& p : session->processors)
        members.push_back (std::make_unique<Member> (*p));

    const auto before = mallinfo2().uordblks;
    auto registry = std::make_unique<Registry>();
    auto model = std::make_unique<Model> (*registry);
    int n = 0;
    for (auto& m : members)
    {
        registry->enter (*m);
        registry->setTrack (*m, "Track " + juce::String (++n), 0xFF3366CCu);
    }
    model->refresh();
    const auto after = mallinfo2().uordblks;

    for (auto& m : members)
        registry->leave (*m);
    return static_cast<double> (after - before) / static_cast<double> (members.size());
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Session instances;
    session = &instances;

    benchmark::Initialize (&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    const auto ms = [&reporter] (const char* name)
    {
        const auto it = reporter.nsPerIteration.find (name);
        return it == reporter.nsPerIteration.end() ? 0.0 : it->second / 1.0e6;
    };
    const double refresh = ms ("BM_SessionRefresh"), painted = ms ("BM_SessionRefreshAndPaint"),
                 windows = ms ("BM_WindowRefreshes"), setAll = ms ("BM_SetAll"), sets = ms ("BM_SingleSets"),
                 undo = ms ("BM_Undo");
    if (refresh <= 0.0 || windows <= 0.0 || setAll <= 0.0 || sets <= 0.0 || undo <= 0.0)
    {
        std::fprintf (stderr, "every benchmark must run to compute the ratios\n");
        return 1;
    }

    std::printf ("%d instances: session refresh %.3f ms (budget 2 ms), with painting %.3f ms, "
                 "200 window refreshes %.3f ms; SET ALL %.3f ms (budget 20 ms), 200 SETs %.3f ms, "
                 "UNDO %.3f ms (budget 20 ms)\n",
                 kInstances, refresh, painted, windows, setAll, sets, undo);
    std::printf ("ratio session refresh/200 window refreshes: %.2f\n", refresh / windows);
    std::printf ("ratio SET ALL/200 SETs: %.2f\n", setAll / sets);
    std::printf ("ratio UNDO/200 SETs: %.2f\n", undo / sets);
    std::printf ("bytes per instance: %.0f (budget 4096)\n", bytesPerInstance());

    session = nullptr;
    benchmark::Shutdown();
    return 0;
}
