// Feeds arbitrary bytes to the palette reader. The first byte chooses the
// format (GIMP, JASC or RIFF .pal, .hex, Adobe .act), the rest is the file.
// Whatever the bytes, the reader must refuse them with a reason and no
// colours, or give between 1 and kMaxPaletteColors distinct opaque colours;
// the sanitizers catch any bad memory access on the way.

#include <cstdint>
#include <cstdlib>
#include <set>

#include "imageio/palette_file.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const PaletteFormat formats[] = {PaletteFormat::kGpl, PaletteFormat::kJasc, PaletteFormat::kHex,
                                   PaletteFormat::kAct};
  const PaletteFormat format = formats[data[0] % 4];
  PaletteColors palette;
  ImageIntake intake;
  if (parse_palette(format, data + 1, size - 1, palette, &intake) != 0) {
    if (!palette.colors.empty() || intake.refusal == RefusalKind::kNone || intake.reason.empty()) abort();
    return 0;
  }
  if (intake.refusal != RefusalKind::kNone || palette.colors.empty() ||
      palette.colors.size() > static_cast<size_t>(kMaxPaletteColors)) {
    abort();
  }
  std::set<uint32_t> seen;
  for (const uint32_t c : palette.colors) {
    if ((c >> 24) != 0 || !seen.insert(c).second) abort();
  }
  return 0;
}
