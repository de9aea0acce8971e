// zeph-stage's main: options, worker threads, the report and the --apply copies.
// SPDX-License-Identifier: GPL-3.0-or-later
//
// zeph-stage: the plug-in's measurement of audio files, from the command line.
#include "Parameters.h"
#include "PendingFiles.h"
#include "ProgressDisplay.h"
#include "Report.h"
#include "Rules.h"
#include "SettleTracker.h"
#include "StageFile.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
using namespace zeph::stage;

// Exit status 1 covers a file that failed, a report that could not be written and any exception
// escaping run; 2 is kept for usage errors alone.
constexpr int kExitFileFailed = 1;
constexpr int kExitUsage = 2;

// The help footer is built from SettleTracker's constants, so the interval, reading count and
// history size it quotes follow the tracker's own values.
std::string describeStableRule()
{
    return "STABLE AFTER: the plug-in's window reads the suggestion every " +
           std::to_string (SettleTracker::kRefreshIntervalMs) + " ms and reads STABLE once it has " +
           std::to_string (SettleTracker::kMinEntriesForScore) + " readings and the last " +
           std::to_string (SettleTracker::kHistorySize) +
           " of them spread by at most 0.5 dB (population standard deviation). zeph-stage replays this on the "
           "file's timeline: reading k is taken at k x " +
           std::to_string (SettleTracker::kRefreshIntervalMs) +
           " ms of audio, after every block that ends by then, and the time of the first STABLE reading is "
           "reported (\"never\", or null, if none).";
}

// std::exit ends the process at once, so callers' locals are not destroyed; it is only reached
// before any worker thread starts.
[[noreturn]] void usageError (const std::string& message)
{
    std::cerr << "zeph-stage: " << message << "\nRun with --help for more information.\n";
    std::exit (kExitUsage);
}

// fs::canonical fails for a path that does not exist, and this turns that failure into an empty
// path, which callers read as "matches no input".
fs::path canonicalOrEmpty (const fs::path& p)
{
    std::error_code ec;
    auto c = fs::canonical (p, ec);
    return ec ? fs::path() : c;
}

// The checks --apply makes before any work: OUTDIR is not an input and holds
// no input, no two inputs write the same copy, and no copy's path leads to an
// input. Creates OUTDIR when missing. Returns each input's output path.
std::vector<fs::path> planCopies (const std::vector<std::string>& files, const fs::path& outDir,
                                  const CopyOptions& options)
{
    // The one error_code is reused by several calls and only inspected after create_directories; a
    // missing OUTDIR gives a not-found status, so it counts as absent rather than as an error.
    std::error_code ec;
    const auto outStatus = fs::status (outDir, ec);
    if (fs::exists (outStatus) && !fs::is_directory (outStatus))
        usageError ("--apply " + outDir.string() + ": not a directory");

    // weakly_canonical is used because OUTDIR may not exist yet, and only its existing prefix can
    // be resolved.
    const auto outCanonical = fs::weakly_canonical (fs::absolute (outDir), ec);
    std::vector<fs::path> inputs;
    for (const auto& f : files)
    {
        const auto input = canonicalOrEmpty (f);
        inputs.push_back (input);
        if (input.empty())
            continue;
        if (input == outCanonical)
            usageError ("--apply " + outDir.string() + ": is the input " + f);
        // An input whose own folder is OUTDIR is refused, since its copy could land beside it
        // under the same name.
        if (input.parent_path() == outCanonical)
            usageError ("--apply " + outDir.string() + ": holds the input " + f +
                        " (write the copies to another folder)");
    }

    std::vector<fs::path> outputs;
    // Maps each resolved output path to the first input that claimed it; for example, a/x.flac and
    // b/x.flac both give OUTDIR/x.wav without --keep-format, so the second one is a usage error.
    std::map<fs::path, std::string> taken;
    for (const auto& f : files)
    {
        const auto output = copyPathFor (f, outDir, options);
        const auto key = fs::weakly_canonical (fs::absolute (output), ec);
        if (const auto it = taken.find (key); it != taken.end())
            usageError ("--apply: " + it->second + " and " + f + " would both be written to " + output.string());
        taken.emplace (key, f);
        // An output that already exists is resolved through any symlinks before the comparison;
        // one that does not exist resolves to empty and so never matches an input.
        for (std::size_t i = 0; i < inputs.size(); ++i)
            if (!inputs[i].empty() && canonicalOrEmpty (output) == inputs[i])
                usageError ("--apply: the copy of " + f + " would replace the input " + files[i]);
        outputs.push_back (output);
    }

    // The folder is created only after every check has passed, so a usage error leaves nothing
    // behind; create_directories returns false for a folder that already exists, hence the extra
    // test of ec.
    if (!fs::exists (outStatus) && !fs::create_directories (outDir, ec) && ec)
        usageError ("--apply " + outDir.string() + ": cannot create the folder: " + ec.message());
    return outputs;
}

// Writes all of text to standard output. Returns false, with errno set,
// when a write fails.
bool writeOut (const std::string& text)
{
    // Loops over short writes, retries a write interrupted by a signal, and turns a zero-byte
    // write into EIO so the caller's strerror has a cause to print.
    std::size_t done = 0;
    while (done < text.size())
    {
        const ssize_t n = ::write (STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<std::size_t> (n);
    }
    return true;
}

int run (int argc, char** argv)
{
    CLI::App app ("Measures audio files exactly as the ZEPH plug-in measures them during playback from a reset, "
                  "and reports the gain ZEPH would suggest for the target level.",
                  "zeph-stage");
    app.set_version_flag ("--version", std::string ("zeph-stage ") + ZEPH_VERSION);
    app.footer (describeStableRule() +
                "\n\nExit status: 0 when every file was measured (and written), 1 when any file failed or the "
                "report could not be written, 2 for a usage error. SIGINT, SIGTERM or SIGHUP during --apply removes "
                "the unfinished copies' temporary files and ends zeph-stage by that signal.");

    std::string modeText = "rms";
    std::optional<float> target;
    bool json = false;
    std::string applyDir;
    bool keepFormat = false;
    bool force = false;
    // hardware_concurrency may return 0, and std::max keeps the default at one job or more.
    int jobs = static_cast<int> (std::max (1u, std::thread::hardware_concurrency()));
    int blockSize = kDefaultBlockSize;
    bool quiet = false;
    std::vector<std::string> files;

    app.add_option ("--mode", modeText, "Level to measure: rms or peak (sample peak)")
        ->check (CLI::IsMember ({ "rms", "peak" }, CLI::ignore_case))
        ->capture_default_str();
    // Left empty when not given, so the mode's own default target can be chosen after parsing.
    app.add_option ("--target", target,
                    "Target level in dBFS, -40 to 0 in steps of 0.1 (default " +
                        zeph::rules::presetLabel (zeph::rules::defaultTargetDb (Mode::RMS)) + " for rms, " +
                        zeph::rules::presetLabel (zeph::rules::defaultTargetDb (Mode::Peak)) + " for peak)");
    app.add_flag ("--json", json, "Print one JSON array instead of the table");
    // The option object is kept so --keep-format and --force can require it and so its count can
    // show that --apply was given.
    auto* apply = app.add_option ("--apply", applyDir,
                                  "Write a copy of each file with the suggested gain applied into OUTDIR: "
                                  "32-bit float WAV named NAME.wav, never over an input or an existing file")
                      ->type_name ("OUTDIR");
    app.add_flag ("--keep-format", keepFormat,
                  "With --apply: write each copy in its input's format and depth, with TPDF dither for integer "
                  "PCM, under the input's own name")
        ->needs (apply);
    app.add_flag ("--force", force, "With --apply: replace existing copies")->needs (apply);
    app.add_option ("--jobs", jobs, "Files measured at the same time (default: the number of cores)")
        ->check (CLI::Range (1, 1024))
        ->type_name ("N");
    app.add_option ("--block", blockSize, "Samples per processing block, as a host would call the plug-in")
        ->check (CLI::Range (1, 1 << 20))
        ->capture_default_str()
        ->type_name ("N");
    app.add_flag ("--quiet", quiet, "No progress display on standard error");
    app.add_option ("FILE", files, "WAV, AIFF, FLAC or Ogg files")->required();

    try
    {
        app.parse (argc, argv);
    }
    catch (const CLI::ParseError& e)
    {
        // app.exit prints the help, the version or the parse error; help and version return 0, and
        // any other code becomes the usage status.
        const int code = app.exit (e);
        return code == 0 ? 0 : kExitUsage;
    }

    Settings settings;
    // Lowercased because the check ignores case, so "PEAK" must compare equal to "peak".
    std::transform (modeText.begin(), modeText.end(), modeText.begin(),
                    [] (unsigned char c) { return static_cast<char> (std::tolower (c)); });
    settings.mode = modeText == "peak" ? Mode::Peak : Mode::RMS;
    using zeph::params::kTargetMaxDb;
    using zeph::params::kTargetMinDb;
    settings.targetDb = zeph::rules::defaultTargetDb (settings.mode);
    if (target)
    {
        // Written as a negation so that a NaN target, which fails both comparisons, is also
        // rejected.
        if (!(*target >= kTargetMinDb && *target <= kTargetMaxDb))
            usageError ("--target " + app.get_option ("--target")->as<std::string>() +
                        ": the target must be between -40 and 0 dBFS");
        settings.targetDb = *target;
    }
    settings.blockSize = blockSize;

    CopyOptions copyOptions;
    copyOptions.keepFormat = keepFormat;
    copyOptions.force = force;
    // Also true for --apply given an empty string, which the next check then rejects.
    const bool applying = !applyDir.empty() || apply->count() > 0;
    if (applying && applyDir.empty())
        usageError ("--apply needs a folder");
    std::vector<fs::path> outputs;
    if (applying)
    {
        // All copy checks run before any file is measured, so a clash ends the run before any work
        // is done.
        outputs = planCopies (files, applyDir, copyOptions);
        // Before any other thread starts, so that they all leave the
        // interruptions to the thread that removes unfinished copies.
        removePendingFilesOnSignals();
    }

    // One Result and one Progress per file; each worker writes only the index it took, so no lock
    // is needed.
    std::vector<Result> results (files.size());
    std::vector<Progress> progress (files.size());
    std::unique_ptr<ProgressDisplay> display;
    if (!quiet && stderrIsTerminal())
        display = std::make_unique<ProgressDisplay> (files, progress, applying ? 2 : 1);

    // The post-increment hands out each index exactly once across threads, and a worker stops when
    // the index it draws is past the last file.
    std::atomic<std::size_t> nextFile{ 0 };
    const auto work = [&]
    {
        for (std::size_t i = nextFile++; i < files.size(); i = nextFile++)
        {
            if (display)
                display->started (i);
            results[i] = measureFile (files[i], settings, &progress[i]);
            // An empty error means measureFile produced both a format and a measurement, which the
            // dereferences below rely on.
            if (applying && results[i].error.empty())
            {
                try
                {
                    const float suggestion = results[i].measurement->suggestedGainDb;
                    CopyResult copy;
                    // The suggestion is limited to the copy's gain range, and gainLimited records
                    // when that limit changed it.
                    copy.gainDb = zeph::rules::committedGainDb (suggestion);
                    copy.gainLimited = zeph::rules::gainIsLimited (suggestion);
                    // For a file of unknown length, frames holds the count measureFile decoded,
                    // which lets writeCopy choose between WAV and RF64.
                    copy.clippedSamples = writeCopy (files[i], outputs[i], copy.gainDb, copyOptions, &progress[i],
                                                     results[i].format->frames);
                    results[i].copy = copy;
                }
                catch (const std::exception& e)
                {
                    // A failed copy becomes that file's error, so the remaining files are still
                    // processed.
                    results[i].error = "--apply: " + std::string (e.what());
                }
            }
            if (display)
                display->finished (i);
        }
    };

    // The calling thread is one of the workers, so the loop starts extra threads from 1; for
    // example, --jobs 8 with 3 files starts 2 threads. FILE is required, so there is at least one
    // file.
    const auto threadCount = std::min<std::size_t> (static_cast<std::size_t> (jobs), files.size());
    std::vector<std::thread> threads;
    for (std::size_t t = 1; t < threadCount; ++t)
        threads.emplace_back (work);
    work();
    for (auto& t : threads)
        t.join();
    // The display is stopped before the per-file messages below, so they do not mix with its lines
    // on standard error.
    if (display)
        display->stop();

    // Errors and warnings are printed in input order once all work is done, not in the order the
    // files finished.
    bool failed = false;
    for (std::size_t i = 0; i < results.size(); ++i)
    {
        if (!results[i].error.empty())
        {
            failed = true;
            std::cerr << "zeph-stage: " << files[i] << ": " << results[i].error << '\n';
        }
        else if (const auto& copy = results[i].copy)
        {
            const auto& measurement = results[i].measurement;
            if (copy->gainLimited && measurement)
                std::cerr << "zeph-stage: " << files[i] << ": warning: the suggested gain of "
                          << formatGainDb (measurement->suggestedGainDb)
                          << " dB is beyond the copy's range of -24 to +24 dB; the copy got "
                          << formatGainDb (copy->gainDb) << " dB\n";
            if (copy->clippedSamples > 0)
                std::cerr << "zeph-stage: " << files[i] << ": warning: " << copy->clippedSamples
                          << " samples of the copy were limited to full scale\n";
        }
    }

    // The whole report is built in memory and written at once; if that write fails, the exit
    // status is 1 even when every file succeeded.
    std::ostringstream report;
    if (json)
        writeJson (report, results, applying);
    else
        writeTable (report, results, applying);
    if (!writeOut (report.str()))
    {
        std::cerr << "zeph-stage: cannot write the report: " << std::strerror (errno) << '\n';
        return kExitFileFailed;
    }

    return failed ? kExitFileFailed : 0;
}
} // namespace

// Exceptions that escape run, such as a failure to start a thread, end the program with status 1.
int main (int argc, char** argv)
{
    try
    {
        return run (argc, argv);
    }
    catch (const std::exception& e)
    {
        std::cerr << "zeph-stage: " << e.what() << '\n';
        return kExitFileFailed;
    }
}
