// Report: zeph-stage's JSON array and table, with file names made valid UTF-8.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "Report.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace zeph::stage
{
namespace
{
    // Any mode other than Peak is named rms.
    const char* modeName (Mode mode) { return mode == Mode::Peak ? "peak" : "rms"; }

    // The shortest decimal that reads back as the same float, as a JSON
    // number (null when not finite): a reader parsing it as a float gets the
    // plug-in's value exactly.
    nlohmann::ordered_json number (float value)
    {
        // JSON has no infinities or NaN, so silence's minus infinity is written as null.
        if (!std::isfinite (value))
            return nullptr;
        char text[32];
        // to_chars with no format gives the shortest text that reads back as this float, such as
        // "0.1" for 0.1f rather than the double 0.100000001490116. The double parsed from that
        // text is what the JSON holds.
        const auto end = std::to_chars (text, text + sizeof text, value).ptr;
        *end = '\0';
        return std::strtod (text, nullptr);
    }

    bool isUtf8 (const std::string& text)
    {
        // dump with its default strict error handler throws type_error on a string that is not
        // valid UTF-8, and that throw is the whole test.
        try
        {
            (void)nlohmann::ordered_json (text).dump();
            return true;
        }
        catch (const nlohmann::ordered_json::type_error&)
        {
            return false;
        }
    }

    // Each byte becomes two lowercase hex digits, high nibble first. For example, the bytes 0xC3
    // 0x28 become "c328".
    std::string hexBytes (const std::string& text)
    {
        static const char digits[] = "0123456789abcdef";
        std::string hex;
        hex.reserve (2 * text.size());
        for (const char c : text)
        {
            const auto byte = static_cast<unsigned char> (c);
            hex += digits[byte >> 4];
            hex += digits[byte & 15];
        }
        return hex;
    }

    template <typename T, typename Fn>
    nlohmann::ordered_json orNull (const std::optional<T>& v, Fn&& fn)
    {
        // An empty optional gives null, and a present one gives fn's result.
        return v ? nlohmann::ordered_json (fn (*v)) : nlohmann::ordered_json (nullptr);
    }

    // Non-finite values print as text, and sign forces a leading '+' on non-negative values.
    std::string fixed (float value, int decimals, bool sign = false)
    {
        if (std::isnan (value))
            return "nan";
        if (std::isinf (value))
            return value < 0.0f ? "-inf" : (sign ? "+inf" : "inf");
        // Never "-0.00": a value that rounds to zero reads as zero.
        const double scale = std::pow (10.0, decimals);
        double v = static_cast<double> (value);
        // A value that rounds to zero is cleared first. For example, -0.004 at 2 decimals gives
        // round(-0.4) = -0, so v becomes 0 and prints "0.00", or "+0.00" with sign.
        if (std::abs (std::round (v * scale)) < 0.5)
            v = 0.0;
        char text[64];
        std::snprintf (text, sizeof text, sign ? "%+.*f" : "%.*f", decimals, v);
        return text;
    }
} // namespace

std::string formatGainDb (float db) { return fixed (db, 2, true); }

void writeJson (std::ostream& out, const std::vector<Result>& results, bool copies)
{
    auto array = nlohmann::ordered_json::array();
    for (const auto& r : results)
    {
        const auto& m = r.measurement;
        nlohmann::ordered_json o;
        o["file"] = r.file;
        if (!isUtf8 (r.file))
            o["fileBytes"] = hexBytes (r.file);
        o["channels"] = orNull (r.format, [] (const FileFormat& f) { return f.channels; });
        o["sampleRate"] = orNull (r.format, [] (const FileFormat& f) { return f.sampleRate; });
        o["frames"] = orNull (r.format, [] (const FileFormat& f) { return f.frames; });
        o["mode"] = modeName (r.mode);
        o["targetDb"] = number (r.targetDb);
        o["measuredDb"] = m ? number (m->measuredDb) : nullptr;
        o["suggestedGainDb"] = m ? number (m->suggestedGainDb) : nullptr;
        o["peakDb"] = m ? number (m->peakDb) : nullptr;
        o["projectedPeakDb"] = m ? number (m->projectedPeakDb) : nullptr;
        o["peakWarning"] = m ? nlohmann::ordered_json (m->peakWarning) : nullptr;
        o["stableAfterSeconds"] =
            m && m->stableAfterSeconds ? nlohmann::ordered_json (*m->stableAfterSeconds) : nullptr;
        // The copy keys appear only when copies are written, and are null for a file without a
        // copy result.
        if (copies)
        {
            const auto& c = r.copy;
            o["appliedGainDb"] = c ? number (c->gainDb) : nullptr;
            o["clippedSamples"] = c ? nlohmann::ordered_json (c->clippedSamples) : nullptr;
        }
        // An empty error string means success and is written as null.
        o["error"] = r.error.empty() ? nlohmann::ordered_json (nullptr) : nlohmann::ordered_json (r.error);
        array.push_back (std::move (o));
    }
    // With the replace handler, invalid UTF-8 in any string becomes U+FFFD instead of throwing.
    // The false keeps non-ASCII text unescaped.
    out << array.dump (2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

void writeTable (std::ostream& out, const std::vector<Result>& results, bool copies)
{
    using Row = std::vector<std::string>;
    Row header = { "FILE",  "CH",        "RATE", "FRAMES",     "MODE",        "TARGET",
                   "LEVEL", "SUGGESTED", "PEAK", "PEAK AFTER", "STABLE AFTER" };
    if (copies)
    {
        header.push_back ("APPLIED");
        header.push_back ("CLIPPED");
    }
    std::vector<Row> rows;
    bool anyWarning = false;
    bool anyLimited = false;

    for (const auto& r : results)
    {
        // A file with an error, or without a measurement or format, becomes a two-cell row holding
        // its name and the error text.
        if (!r.error.empty() || !r.measurement || !r.format)
        {
            rows.push_back ({ r.file, "error: " + r.error });
            continue;
        }
        const auto& m = *r.measurement;
        const auto& f = *r.format;
        anyWarning = anyWarning || m.peakWarning;
        // "never" is shown when the settle replay never reached stable.
        char stable[32] = "never";
        if (m.stableAfterSeconds)
            std::snprintf (stable, sizeof stable, "%.3f s", *m.stableAfterSeconds);
        // The two spaces after an unwarned peak keep it aligned with peaks marked " !".
        rows.push_back ({ r.file, std::to_string (f.channels), std::to_string (f.sampleRate), std::to_string (f.frames),
                          modeName (r.mode), fixed (r.targetDb, 1), fixed (m.measuredDb, 2),
                          fixed (m.suggestedGainDb, 2, true), fixed (m.peakDb, 2),
                          fixed (m.projectedPeakDb, 2) + (m.peakWarning ? " !" : "  "), stable });
        if (copies)
        {
            // A measured file always has its copy: a failed copy is an error row.
            const CopyResult c = r.copy.value_or (CopyResult{});
            anyLimited = anyLimited || c.gainLimited;
            // As with the peak column, two spaces stand in for the " *" marker to keep the numbers
            // aligned.
            rows.back().push_back (formatGainDb (c.gainDb) + (c.gainLimited ? " *" : "  "));
            rows.back().push_back (std::to_string (c.clippedSamples));
        }
    }

    std::vector<std::size_t> width (header.size());
    for (std::size_t c = 0; c < header.size(); ++c)
        width[c] = header[c].size();
    // Only full rows set the column widths. Error rows widen the file column alone, so a long
    // error message leaves the other columns as they are.
    for (const auto& row : rows)
        if (row.size() == header.size())
            for (std::size_t c = 0; c < row.size(); ++c)
                width[c] = std::max (width[c], row[c].size());
    // An error row spans the columns after the file name.
    for (const auto& row : rows)
        if (row.size() != header.size())
            width[0] = std::max (width[0], row[0].size());

    const auto writeRow = [&] (const Row& row)
    {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c)
        {
            const bool last = c + 1 == row.size();
            const std::size_t pad = width[c] > row[c].size() ? width[c] - row[c].size() : 0;
            // The file name and the mode read left-aligned, the numbers right-aligned.
            const bool left = c == 0 || c == 4 || row.size() != header.size();
            if (c > 0)
                line += "  ";
            if (left)
                line += row[c] + (last ? "" : std::string (pad, ' '));
            else
                line += std::string (pad, ' ') + row[c];
        }
        // Padding can leave spaces at the end, for example after a blank cell, and these are
        // removed.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out << line << '\n';
    };

    writeRow (header);
    for (const auto& row : rows)
        writeRow (row);

    // The legend names a marker only when some row carries it.
    out << "Levels in dBFS, gains in dB.";
    if (anyWarning)
        out << " ! marks peaks above 0 dBFS after the suggested gain.";
    if (anyLimited)
        out << " * marks a copy's gain limited to -24..+24 dB.";
    out << '\n';
}
} // namespace zeph::stage
