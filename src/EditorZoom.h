// EditorZoom: the user's zoom steps, and the keys and the menu that choose among them.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>

// The user's zoom: five steps from 100 to 200 %, applied on top of the scale
// the host or the desktop asks for. The whole editor scales as one through
// the framework's component transform, so the layout in logical pixels stays
// 480 x 460 and everything is drawn again at the new size.
//
// This file holds the steps, the moves between them, the keys that make the
// moves and the right-click menu that offers them; the editor applies the
// result and the preference file keeps it.
namespace zeph::zoom
{
inline constexpr std::array<int, 5> kStepsPercent{ 100, 125, 150, 175, 200 };
inline constexpr int kDefaultPercent = 100;

bool isStep (int percent) noexcept;

// The step above or below percent; the ends stay where they are. A value
// between steps moves to the nearest step in that direction.
int stepUp (int percent) noexcept;
int stepDown (int percent) noexcept;

inline float toScale (int percent) noexcept { return static_cast<float> (percent) / 100.0f; }

// What a key press asks for: Ctrl + = (also Ctrl + + and the keypad's +)
// zooms in, Ctrl + - (and the keypad's -) out, Ctrl + 0 back to 100 %. On
// macOS the command key stands for Ctrl, as everywhere in the framework.
enum class Command : std::uint8_t
{
    none,
    zoomIn,
    zoomOut,
    reset
};

Command commandForKey (const juce::KeyPress& key) noexcept;

// The zoom that command leaves, starting from percent.
int apply (Command command, int percent) noexcept;

// The right-click menu: one item per step, its id the percentage, the
// current one ticked.
juce::PopupMenu makeMenu (int currentPercent);

// "150 %": the text of a step in the menu and in announcements.
juce::String describe (int percent);
} // namespace zeph::zoom
