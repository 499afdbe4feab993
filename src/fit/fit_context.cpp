/*
 * Sets up a fit's direct-mapped cache of colour differences and answers from it, a colliding pair
 * simply overwriting the slot.
 */
#include "fit/fit_context.h"

#include "color/ciede2000.h"
#include "color/oklab.h"

namespace {

constexpr uint32_t kDifferenceSlots = 1u << 20;

}  // namespace

FitContext::FitContext()
    : slots(kDifferenceSlots, DifferenceSlot{0xFFFFFFFFu, 0}), lab(shown_lab_table()), oklab(shown_oklab_table()) {}

double shown_ciede2000(FitContext &context, ShownColor x, ShownColor y) {
  const uint32_t key = static_cast<uint32_t>(x) | (static_cast<uint32_t>(y) << 15);
  // The shift by 12 leaves 20 bits, so the index stays below kDifferenceSlots.
  DifferenceSlot &slot = context.slots[(key * 2654435761u) >> 12];
  if (slot.key != key) {
    slot.key = key;
    slot.value = ciede2000(context.lab[x & 0x7FFF], context.lab[y & 0x7FFF]);
  }
  return slot.value;
}
