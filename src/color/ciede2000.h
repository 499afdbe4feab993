// How far apart two colours look: the CIEDE2000 colour difference between
// two L*a*b* colours, for reports and for fitting pictures. It is worked out
// with the four basic operations and square roots only (no library sin,
// exp or atan), so that every machine computes the same values to the last
// bit.
#pragma once

#include <cstdint>

#include "color/cielab.h"

// The CIEDE2000 difference of two L*a*b* colours (kL = kC = kH = 1).
double ciede2000(const LabColor &x, const LabColor &y);

// CIEDE2000 between two colours as the console shows them.
double shown_difference(uint32_t first, uint32_t second);
