// ZEPH — gain-staging audio effect plug-in.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "LookAndFeel_LUMN.h"

LookAndFeel_LUMN::LookAndFeel_LUMN() = default;
LookAndFeel_LUMN::~LookAndFeel_LUMN() = default;
