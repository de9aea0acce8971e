// EditorZoom: the zoom steps, the moves between them, the zoom keys and the right-click menu.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditorZoom.h"

namespace zeph::zoom
{
// Linear scan: only an exact match counts, so 130 is not a step.
bool isStep (int percent) noexcept
{
    for (const int step : kStepsPercent)
        if (step == percent)
            return true;
    return false;
}

// The steps ascend, so the first one strictly above is the nearest: 130 gives 150, and 200 finds
// nothing and stays at 200.
int stepUp (int percent) noexcept
{
    for (const int step : kStepsPercent)
        if (step > percent)
            return step;
    return kStepsPercent.back();
}

// Scans from the top for the first step strictly below: 130 gives 125, and 100 or less falls
// through to 100.
int stepDown (int percent) noexcept
{
    for (auto it = kStepsPercent.rbegin(); it != kStepsPercent.rend(); ++it)
        if (*it < percent)
            return *it;
    return kStepsPercent.front();
}

Command commandForKey (const juce::KeyPress& key) noexcept
{
    const auto mods = key.getModifiers();
    // Alt must be up, so any Command + Alt combination yields none.
    if (!mods.isCommandDown() || mods.isAltDown())
        return Command::none;

    const int code = key.getKeyCode();
    // Shift may be held: on many layouts "+" is Shift + "=".
    if (code == '=' || code == '+' || code == juce::KeyPress::numberPadAdd)
        return Command::zoomIn;
    if (code == '-' || code == '_' || code == juce::KeyPress::numberPadSubtract)
        return Command::zoomOut;
    if (code == '0' || code == juce::KeyPress::numberPad0)
        return Command::reset;
    return Command::none;
}

int apply (Command command, int percent) noexcept
{
    switch (command)
    {
    case Command::zoomIn:
        return stepUp (percent);
    case Command::zoomOut:
        return stepDown (percent);
    case Command::reset:
        return kDefaultPercent;
    case Command::none:
        break;
    }
    // none returns percent unchanged, even when it is not a step.
    return percent;
}

juce::PopupMenu makeMenu (int currentPercent)
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Zoom");
    for (const int step : kStepsPercent)
        menu.addItem (step, describe (step), true, step == currentPercent);
    return menu;
}

juce::String describe (int percent) { return juce::String (percent) + " %"; }
} // namespace zeph::zoom
