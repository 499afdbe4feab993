#include "fit/fit_context.h"

#include "color/ciede2000.h"

namespace {

constexpr uint32_t kDifferenceSlots = 1u << 18;

}  // namespace

FitContext::FitContext() : slots(kDifferenceSlots, DifferenceSlot{0xFFFFFFFFu, 0}) {}

double shown_ciede2000(FitContext &context, ShownColor x, ShownColor y) {
  const uint32_t key = static_cast<uint32_t>(x) | (static_cast<uint32_t>(y) << 15);
  DifferenceSlot &slot = context.slots[(key * 2654435761u) >> 14];
  if (slot.key != key) {
    slot.key = key;
    slot.value = ciede2000(shown_lab(x), shown_lab(y));
  }
  return slot.value;
}
