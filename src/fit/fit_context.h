// What one fit owns while it runs: the remembered CIEDE2000 differences of
// pairs of shown colours. Nothing of a fit lives in the process beyond the
// call, so one process (or one studio module) can fit any number of skins.
#pragma once

#include <cstdint>
#include <vector>

#include "color/cielab.h"
#include "color/shown_color.h"

struct DifferenceSlot {
  uint32_t key;
  double value;
};

struct FitContext {
  // A slot holds one pair; the value is the same whether it is found or
  // computed, so the cache changes the time of a fit and nothing else.
  std::vector<DifferenceSlot> slots;
  // The CIELAB and Oklab tables of the 32768 shown colours, fetched once.
  const LabColor *lab;
  const Lab *oklab;
  // A bitmap of the 2^24 RGB values for counting colours, clear between
  // uses; made on first use.
  std::vector<uint64_t> color_bits;
  FitContext();
};

// CIEDE2000 of two shown colours, remembered in the context: the search
// measures the same pairs round after round, and the measure is most of
// its time.
double shown_ciede2000(FitContext &context, ShownColor x, ShownColor y);
