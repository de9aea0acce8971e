// zeph_editor_snapshot: the editor rendered to a PNG, or its geometry and palette as JSON.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// zeph_editor_snapshot OUT.png [--zoom=PERCENT]
// zeph_editor_snapshot --describe=OUT.json
// zeph_editor_snapshot --session=OUT.png
//
// Renders the editor in a typical state, a stable suggestion after a few
// seconds of audio, and writes it as a PNG: at 100 %, 480 x 460, or scaled
// as a host with that content scale shows it (--zoom=200 gives 960 x 920).
// Runs headless: the window is never put on the desktop, and the editor's own
// refresh timer runs on a message loop pumped here, as a host would. The
// user's zoom preference plays no part: the program runs with a home folder
// of its own.
//
// --describe writes what the suites that look at the editor on a real screen
// (tests/acceptance/standalone_window.py) need to know of it, taken from the built
// editor rather than copied: its size, the bounds of its six buttons, the
// rows and horizontal extent of its two rules (measured in a rendering), the
// logo mark's centre, and the palette colours those suites look for; and
// the same of the session window (its table, rows and two buttons).
//
// --session renders the session window's content for a mix of eight tracks
// (named and coloured as a host passes them), after a few seconds of each
// one's audio: most stable, one committed, one still settling, one whose
// peaks the suggestion would push over full scale, one without audio. The
// README's picture of it is made so.
#include "EditorTestAccess.h"
#include "MessagePump.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "SessionWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <vector>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 512;
constexpr double kSecondsOfAudio = 4.0;

// A 220 Hz tone with a little noise, about -21 dBFS RMS, in stereo blocks.
void feedAudio (LumnAudioProcessor& processor)
{
    juce::AudioBuffer<float> buffer (2, kBlockSize);
    juce::MidiBuffer midi;
    juce::Random random (20240611);
    double phase = 0.0;
    const double step = juce::MathConstants<double>::twoPi * 220.0 / kSampleRate;
    const int blocks = static_cast<int> (kSecondsOfAudio * kSampleRate) / kBlockSize;

    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < kBlockSize; ++i)
        {
            const float tone = 0.11f * static_cast<float> (std::sin (phase));
            phase += step;
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, tone + 0.01f * (random.nextFloat() * 2.0f - 1.0f));
        }
        processor.processBlock (buffer, midi);
    }
}

// The status line is the label whose text starts with "* ".
juce::String statusText (juce::Component& editor)
{
    for (auto* child : editor.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            if (label->getText().startsWith ("* "))
                return label->getText();
    return {};
}

// Lets the editor's timer tick until the status reads "* STABLE".
bool waitUntilStable (juce::Component& editor, int timeoutMs)
{
    return zeph::test::pumpUntil ([&editor] { return statusText (editor) == "* STABLE"; }, timeoutMs);
}

juce::var boundsOf (const juce::Component& c)
{
    return juce::Array<juce::var>{ c.getX(), c.getY(), c.getWidth(), c.getHeight() };
}

juce::var hexOf (juce::Colour c) { return c.toDisplayString (false); }

// The first and last column of row y drawn in colour, or -1, -1.
std::pair<int, int> extentOfColourInRow (const juce::Image& image, int y, juce::Colour colour)
{
    int first = -1, last = -1;
    for (int x = 0; x < image.getWidth(); ++x)
        if (image.getPixelAt (x, y).getARGB() == colour.getARGB())
        {
            if (first < 0)
                first = x;
            last = x;
        }
    return { first, last };
}

// The editor as the screen suites look for it, as JSON (see the top).
juce::String describe (LumnAudioProcessorEditor& editor)
{
    using A = LumnEditorTestAccess;
    using LnF = LookAndFeel_LUMN;
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds());
    const int upper = A::upperRuleY (editor), lower = A::lowerRuleY (editor);
    const auto [ruleStart, ruleEnd] = extentOfColourInRow (image, upper, LnF::kRule);

    auto* buttons = new juce::DynamicObject();
    buttons->setProperty ("RMS", boundsOf (A::rms (editor)));
    buttons->setProperty ("PEAK", boundsOf (A::peak (editor)));
    buttons->setProperty ("preset0", boundsOf (A::preset0 (editor)));
    buttons->setProperty ("preset1", boundsOf (A::preset1 (editor)));
    buttons->setProperty ("RESET", boundsOf (A::reset (editor)));
    buttons->setProperty ("SET", boundsOf (A::commit (editor)));

    auto* rules = new juce::DynamicObject();
    rules->setProperty ("x", ruleStart);
    rules->setProperty ("length", ruleStart < 0 ? 0 : ruleEnd - ruleStart + 1);
    rules->setProperty ("upperY", upper);
    rules->setProperty ("lowerY", lower);

    auto* colours = new juce::DynamicObject();
    colours->setProperty ("background", hexOf (LnF::kBackground));
    colours->setProperty ("rule", hexOf (LnF::kRule));
    colours->setProperty ("accent", hexOf (LnF::kAccent));
    colours->setProperty ("border", hexOf (LnF::kBorder));
    colours->setProperty ("surface", hexOf (LnF::kSurface));
    colours->setProperty ("logo", hexOf (juce::Colour (LumnAudioProcessorEditor::kLogoArgb)));

    auto* root = new juce::DynamicObject();
    root->setProperty ("width", editor.getWidth());
    root->setProperty ("height", editor.getHeight());
    root->setProperty ("buttons", buttons);
    root->setProperty ("rules", rules);
    root->setProperty ("logo", juce::Array<juce::var>{ juce::roundToInt (LumnAudioProcessorEditor::kLogoCentreX),
                                                       juce::roundToInt (LumnAudioProcessorEditor::kLogoCentreY) });
    root->setProperty ("colours", colours);

    // The session window at 100 %: its size, where its table's first row
    // starts and how high rows are, and its two buttons; and the colours of
    // the selected row and of a disabled button.
    zeph::session::SessionView view (zeph::session::Model::ofThisModule());
    auto* session = new juce::DynamicObject();
    session->setProperty ("width", view.getWidth());
    session->setProperty ("height", view.getHeight());
    session->setProperty ("table", boundsOf (view.getTable()));
    session->setProperty ("rowHeight", zeph::session::SessionView::kRowHeight);
    session->setProperty ("resetAll", boundsOf (view.getResetAllButton()));
    session->setProperty ("setAll", boundsOf (view.getSetAllButton()));
    session->setProperty ("selectedRow", hexOf (LnF::kSurfaceLight));
    session->setProperty ("disabledFill", hexOf (LnF::kSurface.darker (0.2f)));
    root->setProperty ("session", session);
    return juce::JSON::toString (juce::var (root));
}

// The tracks of the session picture: name, colour, tone amplitude, noise
// amplitude, and what happens to the track.
struct Track
{
    const char* name;
    juce::uint32 argb;
    float tone, noise;
    enum class Kind
    {
        steady,
        committed,
        swinging,
        peaky,
        silent,
    } kind;
};

bool writePng (const juce::Image& image, const juce::File& file);

int renderSession (const juce::File& outFile)
{
    using Kind = Track::Kind;
    const Track tracks[] = {
        { "Lead vocal", 0xFFD95B43, 0.06f, 0.01f, Kind::steady },
        { "Backing vocals", 0xFFC02942, 0.03f, 0.004f, Kind::steady },
        { "Bass DI", 0xFF53777A, 0.22f, 0.0f, Kind::committed },
        { "Kick", 0xFF542437, 0.30f, 0.02f, Kind::steady },
        { "Snare", 0xFFECD078, 0.004f, 0.002f, Kind::peaky },
        { "Overheads", 0xFF8A9B0F, 0.05f, 0.02f, Kind::swinging },
        { "Keys", 0xFF3B8686, 0.08f, 0.005f, Kind::steady },
        { "Pad", 0xFF79BD9A, 0.0f, 0.0f, Kind::silent },
    };

    std::vector<std::unique_ptr<LumnAudioProcessor>> processors;
    for (const auto& t : tracks)
    {
        auto p = std::make_unique<LumnAudioProcessor>();
        p->prepareToPlay (kSampleRate, kBlockSize);
        juce::AudioProcessor::TrackProperties properties;
        properties.name = juce::String (t.name);
        properties.colour = juce::Colour (t.argb);
        p->updateTrackProperties (properties);
        processors.push_back (std::move (p));
    }
    // The kick measured by its peaks, aiming at -10 dBFS.
    processors[3]->apvts.getParameter (ParamIDs::mode)->setValueNotifyingHost (1.0f);
    processors[3]
        ->apvts.getParameter (ParamIDs::target)
        ->setValueNotifyingHost (zeph::params::targetRange().convertTo0to1 (-10.0f));

    zeph::session::SessionView view (zeph::session::Model::ofThisModule());
    view.setSize (zeph::session::SessionView::kWidth, 420);

    // Four seconds of audio, one block per track per 10 ms, while the
    // window's timer takes its readings.
    juce::AudioBuffer<float> buffer (2, kBlockSize);
    juce::MidiBuffer midi;
    juce::Random random (20261213);
    double phase = 0.0;
    for (int step = 0; step < 400; ++step)
    {
        for (std::size_t i = 0; i < processors.size(); ++i)
        {
            const auto& t = tracks[i];
            if (t.kind == Kind::silent)
                continue;
            if (t.kind == Kind::swinging && step % 3 == 0)
                processors[i]->resetMeasurement();
            const float loud = t.kind == Kind::swinging ? (step % 6 < 3 ? 1.0f : 0.4f) : 1.0f;
            for (int n = 0; n < kBlockSize; ++n)
            {
                const float tone =
                    t.tone * loud * static_cast<float> (std::sin (phase + 0.3 * static_cast<double> (i)));
                const float value = tone + t.noise * (random.nextFloat() * 2.0f - 1.0f);
                buffer.setSample (0, n, value);
                buffer.setSample (1, n, value);
                phase += juce::MathConstants<double>::twoPi * 110.0 / kSampleRate;
            }
            // A few hard clicks in a quiet track.
            if (t.kind == Kind::peaky && step % 50 == 0)
                buffer.setSample (0, 17, 0.7f);
            processors[i]->processBlock (buffer, midi);
        }
        zeph::test::pumpFor (10);
        if (step == 300)
            processors[2]->commitSuggestion();
    }
    view.refresh();

    const auto image = view.createComponentSnapshot (view.getLocalBounds());
    if (!writePng (image, outFile))
    {
        std::cerr << "zeph_editor_snapshot: cannot write " << outFile.getFullPathName().toStdString() << "\n";
        return 1;
    }
    return 0;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    if (!file.getParentDirectory().isDirectory() || (file.exists() && !file.deleteFile()))
        return false;

    juce::FileOutputStream stream (file);
    if (!stream.openedOk())
        return false;

    juce::PNGImageFormat png;
    if (!png.writeImageToStream (image, stream))
        return false;

    stream.flush();
    return stream.getStatus().wasOk();
}
} // namespace

int main (int argc, char** argv)
{
#if JUCE_LINUX || JUCE_BSD
    // A home folder of its own, so no stored zoom choice applies; removed
    // however the program ends.
    char home[] = "/tmp/zeph-snapshot-XXXXXX";
    if (mkdtemp (home) == nullptr || setenv ("HOME", home, 1) != 0)
    {
        std::cerr << "zeph_editor_snapshot: no temporary home folder\n";
        return 1;
    }
    struct RemoveHome
    {
        const char* path;
        ~RemoveHome() { juce::File (path).deleteRecursively(); }
    } removeHome{ home };
#endif

    if (argc == 2 && juce::String (argv[1]).startsWith ("--describe="))
    {
        juce::ScopedJuceInitialiser_GUI juceGui;
        const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (
            juce::String::fromUTF8 (argv[1]).fromFirstOccurrenceOf ("=", false, false));
        LumnAudioProcessor processor;
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        auto* zeph = dynamic_cast<LumnAudioProcessorEditor*> (editor.get());
        if (zeph == nullptr || !out.replaceWithText (describe (*zeph)))
        {
            std::cerr << "zeph_editor_snapshot: cannot describe the editor into " << out.getFullPathName() << "\n";
            return 1;
        }
        return 0;
    }

    if (argc == 2 && juce::String (argv[1]).startsWith ("--session="))
    {
        juce::ScopedJuceInitialiser_GUI juceGui;
        return renderSession (juce::File::getCurrentWorkingDirectory().getChildFile (
            juce::String::fromUTF8 (argv[1]).fromFirstOccurrenceOf ("=", false, false)));
    }

    int zoomPercent = 100;
    if (argc == 3 && juce::String (argv[2]).startsWith ("--zoom="))
        zoomPercent = juce::String (argv[2]).fromFirstOccurrenceOf ("=", false, false).getIntValue();
    if (argc < 2 || argc > 3 || juce::String (argv[1]).isEmpty() || zoomPercent < 100 || zoomPercent > 400)
    {
        std::cerr << "usage: zeph_editor_snapshot OUT.png [--zoom=PERCENT] | --describe=OUT.json | --session=OUT.png\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceGui;

    // A path relative to the current directory, or an absolute one.
    const auto outFile = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));

    LumnAudioProcessor processor;
    processor.prepareToPlay (kSampleRate, kBlockSize);
    feedAudio (processor);

    int result = 0;
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        if (editor == nullptr)
        {
            std::cerr << "zeph_editor_snapshot: the processor made no editor\n";
            return 1;
        }

        if (!waitUntilStable (*editor, 5000))
        {
            std::cerr << "zeph_editor_snapshot: the suggestion did not settle (status \""
                      << statusText (*editor).toStdString() << "\")\n";
            result = 1;
        }
        else
        {
            // The editor in a window of the size it asks for at this scale,
            // rendered as that window: everything drawn again at the new size.
            editor->setScaleFactor (static_cast<float> (zoomPercent) / 100.0f);
            juce::Component window;
            window.addAndMakeVisible (*editor);
            window.setBounds (
                window.getLocalArea (editor.get(), editor->getLocalBounds().toFloat()).getSmallestIntegerContainer());
            const auto image = window.createComponentSnapshot (window.getLocalBounds());
            window.removeChildComponent (editor.get());
            if (!writePng (image, outFile))
            {
                std::cerr << "zeph_editor_snapshot: cannot write " << outFile.getFullPathName().toStdString() << "\n";
                result = 1;
            }
            else
            {
                std::cout << "wrote " << outFile.getFullPathName().toStdString() << " (" << image.getWidth() << "x"
                          << image.getHeight() << ")\n";
            }
        }
    }

    return result;
}
