// PCX: Allegro's reader keeps its writes inside the image, but it reads
// past the end of a short file (taking end-of-file as pixel data), leaves
// rows uninitialised when a scanline is shorter than the image, and takes
// palette entries from nowhere when the file has no 256-colour palette.
// The whole RLE stream is therefore walked here exactly as Allegro walks
// it, and only a file that is complete, whose scanlines cover the image and
// whose pixels use defined palette entries goes to Allegro's reader.

#include <allegro.h>

#include "imageio/byte_reader.h"
#include "imageio/image_decoders.h"
#include "imageio/image_guard.h"

namespace {

constexpr size_t kHeader = 128;

}  // namespace

BITMAP *decode_pcx(const uint8_t *d, size_t size) {
  if (size < kHeader || d[0] != 0x0A || d[2] != 1 || d[3] != 8) return nullptr;
  const int version = d[1];
  if (version != 0 && version != 2 && version != 3 && version != 4 && version != 5) return nullptr;
  const long width = static_cast<long>(le16(d + 8)) - static_cast<long>(le16(d + 4)) + 1;
  const long height = static_cast<long>(le16(d + 10)) - static_cast<long>(le16(d + 6)) + 1;
  if (width < 1 || height < 1 || !image_size_is_sane(static_cast<uint64_t>(width), static_cast<uint64_t>(height))) {
    return nullptr;
  }
  const int planes = d[65];
  if (planes != 1 && planes != 3) return nullptr;
  const long bytes_per_line = le16(d + 66);
  if (bytes_per_line < width) return nullptr;

  // Walk the RLE stream: each scanline holds bytes_per_line bytes a plane;
  // a run that goes past the scanline's end is cut off there.
  size_t p = kHeader;
  int highest = 0;
  const long line_bytes = bytes_per_line * planes;
  for (long y = 0; y < height; ++y) {
    long x = 0;
    while (x < line_bytes) {
      if (p >= size) return nullptr;
      int byte = d[p++];
      long count = 1;
      if ((byte & 0xC0) == 0xC0) {
        count = byte & 0x3F;
        if (p >= size) return nullptr;
        byte = d[p++];
      }
      if (planes == 1 && count > 0 && x < width && byte > highest) highest = byte;
      x += count;
    }
  }
  if (planes == 1) {
    // A 256-colour palette follows the first byte 12 after the image data;
    // without one, only the header's 16 colours are defined.
    int colors = 16;
    for (size_t q = p; q < size; ++q) {
      if (d[q] == 12) {
        if (size - (q + 1) < 768) return nullptr;
        colors = 256;
        break;
      }
    }
    if (highest >= colors) return nullptr;
  }
  return load_with_allegro(load_pcx_pf, d, size);
}
