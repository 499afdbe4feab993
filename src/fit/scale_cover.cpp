#include "fit/scale_cover.h"

#include <algorithm>
#include <cmath>

namespace {

// The source pixels [from, to) along one axis and the part of each covered.
struct Span {
  int first = 0;
  int last = 0;  // inclusive
  double first_part = 1, last_part = 1;
};

Span span_of(double from, double to) {
  Span s;
  s.first = static_cast<int>(std::floor(from));
  s.last = static_cast<int>(std::ceil(to)) - 1;
  if (s.last < s.first) s.last = s.first;
  s.first_part = std::min(to, s.first + 1.0) - from;
  s.last_part = to - std::max(from, static_cast<double>(s.last));
  if (s.first == s.last) s.first_part = s.last_part = to - from;
  return s;
}

}  // namespace

int scale_to_cover(const PixelImage &in, int width, int height, PixelImage &out) {
  if (in.empty() || create_image(out, width, height) != 0) return -1;
  const double scale = std::max(static_cast<double>(width) / in.width, static_cast<double>(height) / in.height);
  const double crop_w = width / scale, crop_h = height / scale;
  const double left = (in.width - crop_w) / 2, top = (in.height - crop_h) / 2;

  for (int y = 0; y < height; ++y) {
    Span sy = span_of(top + y / scale, top + (y + 1) / scale);
    sy.last = std::min(sy.last, in.height - 1);
    for (int x = 0; x < width; ++x) {
      Span sx = span_of(left + x / scale, left + (x + 1) / scale);
      sx.last = std::min(sx.last, in.width - 1);
      double r = 0, g = 0, b = 0, w = 0;
      bool seen = false;
      for (int v = sy.first; v <= sy.last; ++v) {
        const double wy = v == sy.first ? sy.first_part : v == sy.last ? sy.last_part : 1;
        for (int u = sx.first; u <= sx.last; ++u) {
          const double wx = u == sx.first ? sx.first_part : u == sx.last ? sx.last_part : 1;
          const uint32_t c = in.at(u, v);
          if (c == kTransparentPixel) continue;  // transparency does not bleed into colours
          const double k = wx * wy;
          r += red_of(c) * k;
          g += green_of(c) * k;
          b += blue_of(c) * k;
          w += k;
          seen = true;
        }
      }
      if (!seen) {
        out.at(x, y) = kTransparentPixel;  // all transparent: stays so
        continue;
      }
      const uint32_t rgb = make_rgb(static_cast<unsigned>(r / w + 0.5), static_cast<unsigned>(g / w + 0.5),
                                    static_cast<unsigned>(b / w + 0.5));
      out.at(x, y) = rgb;
    }
  }
  return 0;
}
