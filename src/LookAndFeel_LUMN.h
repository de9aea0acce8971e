// ZEPH — gain-staging audio effect plug-in.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class LookAndFeel_LUMN : public juce::LookAndFeel_V4
{
public:
    LookAndFeel_LUMN();
    ~LookAndFeel_LUMN() override;
};
