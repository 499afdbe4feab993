// Differential target: the project's PNG reader against libpng
// (tests/support/libpng_reference). Whatever the bytes, both must take the
// same decision, and where they read, give the same pixels and the same
// facts of transparency. Two known differences are let through: libpng
// also refuses a zlib stream whose back-references reach past the window
// its header declares (the stream itself is sound, libdeflate reads it),
// and a truecolour key cancelled by a later PLTE, which the reference then
// shows as all transparent (ours keeps the image opaque).

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "imageio/image_decoders.h"
#include "support/libpng_reference.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  PixelImage ours, theirs;
  ImageIntake our_intake, their_intake;
  const int a = decode_png(data, size, ours, &our_intake);
  const int b = testing_support::libpng_decode_png(data, size, theirs, &their_intake);
  if (a != b) {
    if (b != 0 && their_intake.reason.find("too far back") != std::string::npos) return 0;
    if (a == 0 && their_intake.transparent_pixels == theirs.width * theirs.height && !our_intake.has_alpha) return 0;
    abort();
  }
  if (a != 0) return 0;
  if (ours.width != theirs.width || ours.height != theirs.height) abort();
  const size_t count = static_cast<size_t>(ours.width) * static_cast<size_t>(ours.height);
  if (std::memcmp(ours.pixels, theirs.pixels, count * sizeof(uint32_t)) != 0) abort();
  if (our_intake.has_alpha != their_intake.has_alpha || our_intake.transparent_pixels != their_intake.transparent_pixels ||
      our_intake.partial_pixels != their_intake.partial_pixels ||
      our_intake.first_partial_x != their_intake.first_partial_x ||
      our_intake.first_partial_y != their_intake.first_partial_y) {
    abort();
  }
  return 0;
}
