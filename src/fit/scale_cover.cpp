// The cover scale as a row sink: the spans of source pixels each output
// column and row covers are worked out once, and each source row adds its
// part to the output pixels whose rows it falls in, in the order a whole-
// image loop would add them (rows down, then columns across), so that the
// sums are the same as summing over a decoded image. A photograph is read
// through it row by row (imageio's PNG and JPEG row readers), and a JPEG
// at a reduced DCT scale first, so that its pixels are never all held.

#include "fit/scale_cover.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imageio/image_decoders.h"
#include "imageio/image_intake.h"

namespace {

CoverScaler::Span span_of(double from, double to, int limit) {
  CoverScaler::Span s;
  s.first = static_cast<int>(std::floor(from));
  s.last = static_cast<int>(std::ceil(to)) - 1;
  if (s.last < s.first) s.last = s.first;
  s.first_part = std::min(to, s.first + 1.0) - from;
  s.last_part = to - std::max(from, static_cast<double>(s.last));
  if (s.first == s.last) s.first_part = s.last_part = to - from;
  s.last = std::min(s.last, limit - 1);
  return s;
}

}  // namespace

int cover_begin(CoverScaler &s, int source_w, int source_h, int width, int height) {
  if (source_w < 1 || source_h < 1 || width < 1 || height < 1) return -1;
  s.source_w = source_w;
  s.source_h = source_h;
  s.width = width;
  s.height = height;
  s.scale = std::max(static_cast<double>(width) / source_w, static_cast<double>(height) / source_h);
  const double crop_w = width / s.scale, crop_h = height / s.scale;
  s.left = (source_w - crop_w) / 2;
  s.top = (source_h - crop_h) / 2;
  s.columns.resize(static_cast<size_t>(width));
  s.rows.resize(static_cast<size_t>(height));
  for (int x = 0; x < width; ++x) s.columns[static_cast<size_t>(x)] = span_of(s.left + x / s.scale, s.left + (x + 1) / s.scale, source_w);
  for (int y = 0; y < height; ++y) s.rows[static_cast<size_t>(y)] = span_of(s.top + y / s.scale, s.top + (y + 1) / s.scale, source_h);
  s.sums.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0.0);
  s.seen.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  return 0;
}

void cover_row(CoverScaler &s, int v, const uint32_t *pixels) {
  for (int y = 0; y < s.height; ++y) {
    const CoverScaler::Span &sy = s.rows[static_cast<size_t>(y)];
    if (v < sy.first || v > sy.last) continue;
    const double wy = v == sy.first ? sy.first_part : v == sy.last ? sy.last_part : 1;
    for (int x = 0; x < s.width; ++x) {
      const CoverScaler::Span &sx = s.columns[static_cast<size_t>(x)];
      const size_t at = static_cast<size_t>(y) * static_cast<size_t>(s.width) + static_cast<size_t>(x);
      double *sum = s.sums.data() + 4 * at;
      for (int u = sx.first; u <= sx.last; ++u) {
        const double wx = u == sx.first ? sx.first_part : u == sx.last ? sx.last_part : 1;
        const uint32_t c = pixels[u];
        if (c == kTransparentPixel) continue;  // transparency does not bleed into colours
        const double k = wx * wy;
        sum[0] += red_of(c) * k;
        sum[1] += green_of(c) * k;
        sum[2] += blue_of(c) * k;
        sum[3] += k;
        s.seen[at] = 1;
      }
    }
  }
}

int cover_end(const CoverScaler &s, PixelImage &out) {
  if (create_image(out, s.width, s.height) != 0) return -1;
  for (size_t at = 0; at < s.seen.size(); ++at) {
    if (!s.seen[at]) {
      out.pixels[at] = kTransparentPixel;  // all transparent: stays so
      continue;
    }
    const double *sum = s.sums.data() + 4 * at;
    const double w = sum[3];
    out.pixels[at] = make_rgb(static_cast<unsigned>(sum[0] / w + 0.5), static_cast<unsigned>(sum[1] / w + 0.5),
                              static_cast<unsigned>(sum[2] / w + 0.5));
  }
  return 0;
}

int scale_to_cover(const PixelImage &in, int width, int height, PixelImage &out) {
  CoverScaler s;
  if (in.empty() || cover_begin(s, in.width, in.height, width, height) != 0) return -1;
  for (int y = 0; y < in.height; ++y) cover_row(s, y, in.row(y));
  return cover_end(s, out);
}

namespace {

// The row sink over a scaler that starts once the source's size, and for
// a JPEG its orientation, is known.
struct PhotoSink {
  CoverScaler scaler;
  int width = 0, height = 0;  // the output, as shown
  int orientation = 1;
};

int photo_start(void *context, int source_w, int source_h) {
  PhotoSink &p = *static_cast<PhotoSink *>(context);
  const bool swap = p.orientation >= 5;
  return cover_begin(p.scaler, source_w, source_h, swap ? p.height : p.width, swap ? p.width : p.height);
}

int photo_row(void *context, int y, const uint32_t *pixels) {
  cover_row(static_cast<PhotoSink *>(context)->scaler, y, pixels);
  return 0;
}

// `stored` shown as Exif `orientation` says (1 to 8), into `out`.
int turn(const PixelImage &stored, int orientation, PixelImage &out) {
  const bool swap = orientation >= 5;
  const int sw = stored.width, sh = stored.height;
  if (create_image(out, swap ? sh : sw, swap ? sw : sh) != 0) return -1;
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      int u = x, v = y;  // the stored pixel shown at (x, y)
      switch (orientation) {
        case 2: u = sw - 1 - x; break;
        case 3: u = sw - 1 - x; v = sh - 1 - y; break;
        case 4: v = sh - 1 - y; break;
        case 5: u = y; v = x; break;
        case 6: u = y; v = sh - 1 - x; break;
        case 7: u = sw - 1 - y; v = sh - 1 - x; break;
        case 8: u = sw - 1 - y; v = x; break;
        default: break;
      }
      out.at(x, y) = stored.at(u, v);
    }
  }
  return 0;
}

}  // namespace

int load_photo_to_cover(const char *path, int width, int height, PixelImage &out, ImageIntake &intake, int &source_w,
                        int &source_h) {
  release_image(out);
  // The caller's alpha threshold holds; the limits are a photograph's.
  const unsigned alpha_threshold = intake.alpha_threshold;
  intake = ImageIntake();
  intake.limits = kPhotoLimits;
  intake.alpha_threshold = alpha_threshold;
  std::vector<uint8_t> bytes;
  if (read_image_file(path, bytes, &intake) != 0) return -1;
  const ImageFormat format = image_format_for_path(path);
  if (format != ImageFormat::kJpeg && format != ImageFormat::kPng) {
    // Other formats are decoded whole, within the photo limits.
    PixelImage whole;
    if (decode_image(format, bytes.data(), bytes.size(), whole, &intake) != 0) return -1;
    source_w = whole.width;
    source_h = whole.height;
    return scale_to_cover(whole, width, height, out) == 0 ? 0 : refuse(&intake, RefusalKind::kOutOfMemory, "out of memory");
  }
  // A JPEG is scaled as stored and then turned; for a quarter turn the
  // stored picture covers the output's size with its sides swapped. A
  // centred cover commutes with every turn and mirror.
  PhotoSink sink;
  sink.width = width;
  sink.height = height;
  PngRowSink rows;
  rows.context = &sink;
  rows.start = photo_start;
  rows.row = photo_row;
  const int read = format == ImageFormat::kJpeg
                       ? decode_jpeg_rows(bytes.data(), bytes.size(), width, height, rows, &sink.orientation, &intake)
                       : decode_png_rows(bytes.data(), bytes.size(), rows, &intake);
  if (read != 0) {
    if (intake.refusal == RefusalKind::kNone) refuse(&intake, RefusalKind::kOutOfMemory, "out of memory");
    return -1;
  }
  const bool swap = sink.orientation >= 5;
  source_w = swap ? intake.header_height : intake.header_width;
  source_h = swap ? intake.header_width : intake.header_height;
  PixelImage stored;
  if (cover_end(sink.scaler, stored) != 0 || turn(stored, sink.orientation, out) != 0) {
    return refuse(&intake, RefusalKind::kOutOfMemory, "out of memory");
  }
  return 0;
}
