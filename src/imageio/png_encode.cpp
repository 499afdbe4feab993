// PNG writing of our own: the signature, IHDR, PLTE, one IDAT and IEND,
// the rows filtered here and compressed in one piece. It is our own
// because libpng's defaults (a filter tried for every row, zlib at level
// 6) were 95% of drawing a preview; a palette picture needs no filter at
// all. RGB rows go through libdeflate; indexed rows through our own deflate
// for flat pictures (flat_deflate.cpp), and through libdeflate as well when
// that did not compress them well, the smaller stream kept. libpng reads
// every file back in the tests.

#include "imageio/png_encode.h"

#include <libdeflate.h>

#include "imageio/flat_deflate.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// libdeflate's own default level.
constexpr int kCompressionLevel = 6;

// Indexed rows that our own deflate makes at most this many times smaller
// go through libdeflate too. The example's preview at scale 1, a flat
// picture with text, comes to a thirteenth of its rows (1.4 times
// libdeflate's size, at a third of its instructions), and to a thirtieth
// or less at scale 2 and beyond.
constexpr size_t kFlatRatio = 8;

void put_be32(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// A chunk is begun (room for its length, and its type), its data appended
// by the caller, and ended (its length and CRC filled in).
size_t begin_chunk(std::vector<uint8_t> &out, const char *type) {
  const size_t start = out.size();
  out.resize(start + 8);
  std::memcpy(out.data() + start + 4, type, 4);
  return start;
}

void end_chunk(std::vector<uint8_t> &out, size_t start) {
  const size_t length = out.size() - start - 8;
  put_be32(out.data() + start, static_cast<uint32_t>(length));
  const uint32_t crc = libdeflate_crc32(0, out.data() + start + 4, length + 4);
  out.resize(out.size() + 4);
  put_be32(out.data() + out.size() - 4, crc);
}

// Writes the whole file: `rows` are the filtered rows, each with its filter
// byte; `palette` (of `colors` entries) makes it indexed at `depth` bits.
int write_file(std::vector<uint8_t> &out, int width, int height, int depth, const uint32_t *palette, int colors,
               const uint8_t *rows, size_t rows_size, const uint8_t *repeated) {
  out.clear();
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  out.assign(kSignature, kSignature + 8);
  size_t at = begin_chunk(out, "IHDR");
  out.resize(out.size() + 13);
  uint8_t *h = out.data() + at + 8;
  put_be32(h, static_cast<uint32_t>(width));
  put_be32(h + 4, static_cast<uint32_t>(height));
  h[8] = static_cast<uint8_t>(depth);
  h[9] = palette != nullptr ? 3 : 2;
  h[10] = h[11] = h[12] = 0;  // deflate, adaptive filtering, not interlaced
  end_chunk(out, at);
  if (palette != nullptr) {
    at = begin_chunk(out, "PLTE");
    for (int i = 0; i < colors; ++i) {
      out.push_back(static_cast<uint8_t>(red_of(palette[i])));
      out.push_back(static_cast<uint8_t>(green_of(palette[i])));
      out.push_back(static_cast<uint8_t>(blue_of(palette[i])));
    }
    end_chunk(out, at);
  }
  at = begin_chunk(out, "IDAT");
  // Our own stream goes into a buffer of its own: growing `out` to its
  // bound would clear every byte of it first.
  std::unique_ptr<uint8_t[]> own;
  size_t own_size = 0;
  if (palette != nullptr) {
    const size_t row_length = rows_size / static_cast<size_t>(height);
    own.reset(new uint8_t[flat_zlib_bound(rows_size)]);
    own_size = flat_zlib_compress(rows, rows_size, row_length, own.get(), repeated);
    if (own_size <= rows_size / kFlatRatio) {
      out.insert(out.end(), own.get(), own.get() + own_size);
      end_chunk(out, at);
      end_chunk(out, begin_chunk(out, "IEND"));
      return 0;
    }
  }
  libdeflate_compressor *compressor = libdeflate_alloc_compressor(kCompressionLevel);
  if (compressor == nullptr) {
    out.clear();
    return -1;
  }
  const size_t bound = libdeflate_zlib_compress_bound(compressor, rows_size);
  out.resize(at + 8 + bound);
  const size_t size = libdeflate_zlib_compress(compressor, rows, rows_size, out.data() + at + 8, bound);
  libdeflate_free_compressor(compressor);
  if (size == 0) {
    out.clear();
    return -1;
  }
  if (own != nullptr && own_size < size) {
    std::memcpy(out.data() + at + 8, own.get(), own_size);
    out.resize(at + 8 + own_size);
  } else {
    out.resize(at + 8 + size);
  }
  end_chunk(out, at);
  end_chunk(out, begin_chunk(out, "IEND"));
  return 0;
}

inline unsigned paeth(unsigned a, unsigned b, unsigned c) {
  const int p = static_cast<int>(a + b) - static_cast<int>(c);
  const int pa = std::abs(p - static_cast<int>(a)), pb = std::abs(p - static_cast<int>(b)),
            pc = std::abs(p - static_cast<int>(c));
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Bytes `from` (>= 3) to `n` of a row filtered by Paeth for pixels of 3
// bytes: each byte's predictor depends only on the unfiltered rows, so
// SSE2 takes eight bytes a step, in 16-bit lanes, with the same choice as
// paeth() (c where it is strictly nearest, else b where strictly nearer
// than a, else a) on |b - c|, |a - c| and |a + b - 2c|.
void paeth_from(const uint8_t *row, const uint8_t *prior, size_t from, size_t n, uint8_t *out) {
  size_t i = from;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const auto bytes8 = [&](const uint8_t *p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)), zero);
  };
  const auto magnitude = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
  for (; i + 8 <= n; i += 8) {
    const __m128i a = bytes8(row + i - 3), b = bytes8(prior + i), c = bytes8(prior + i - 3);
    const __m128i pa = magnitude(_mm_sub_epi16(b, c)), pb = magnitude(_mm_sub_epi16(a, c));
    const __m128i pc = magnitude(_mm_sub_epi16(_mm_add_epi16(a, b), _mm_add_epi16(c, c)));
    const __m128i c_nearest = _mm_cmplt_epi16(pc, _mm_min_epi16(pa, pb));
    const __m128i b_nearer = _mm_cmplt_epi16(pb, pa);
    const __m128i ab = _mm_or_si128(_mm_and_si128(b_nearer, b), _mm_andnot_si128(b_nearer, a));
    const __m128i guess = _mm_or_si128(_mm_and_si128(c_nearest, c), _mm_andnot_si128(c_nearest, ab));
    const __m128i guess8 = _mm_packus_epi16(guess, zero);
    const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + i));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out + i), _mm_sub_epi8(x, guess8));
  }
#endif
  for (; i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - paeth(row[i - 3], prior[i], prior[i - 3]));
}

// The sum of the bytes' magnitudes read as signed: how well a filter
// predicted them. SSE2 takes sixteen a step (|v| as the lesser of v and
// -v, unsigned, summed by SAD).
uint64_t signed_magnitudes(const uint8_t *bytes, size_t n) {
  uint64_t sum = 0;
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  __m128i sums = zero;
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i));
    sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_min_epu8(v, _mm_sub_epi8(zero, v)), zero));
  }
  uint64_t halves[2];
  _mm_storeu_si128(reinterpret_cast<__m128i *>(halves), sums);
  sum = halves[0] + halves[1];
#endif
  for (; i < n; ++i) {
    const int v = static_cast<int8_t>(bytes[i]);
    sum += static_cast<uint64_t>(v < 0 ? -v : v);
  }
  return sum;
}

// Row `row` of `n` bytes (the row above `prior`, null for the first)
// under filter `f`, for pixels of 3 bytes, into `out`: a loop of its own
// for each filter, the first pixel (with nothing to its left) apart. With
// no row above, Up predicts nothing (none) and Paeth the left neighbour
// (Sub).
void filter_row(int f, const uint8_t *row, const uint8_t *prior, size_t n, uint8_t *out) {
  if (prior == nullptr && (f == 2 || f == 4)) f = f == 2 ? 0 : 1;
  const size_t first = n < 3 ? n : 3;
  switch (f) {
    case 1:
      for (size_t i = 0; i < first; ++i) out[i] = row[i];
      for (size_t i = first; i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - row[i - 3]);
      return;
    case 2:
      for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - prior[i]);
      return;
    case 3:
      if (prior == nullptr) {
        for (size_t i = 0; i < first; ++i) out[i] = row[i];
        for (size_t i = first; i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - (row[i - 3] >> 1));
        return;
      }
      for (size_t i = 0; i < first; ++i) out[i] = static_cast<uint8_t>(row[i] - (prior[i] >> 1));
      for (size_t i = first; i < n; ++i) {
        out[i] = static_cast<uint8_t>(row[i] - ((unsigned{row[i - 3]} + prior[i]) >> 1));
      }
      return;
    case 4:
      for (size_t i = 0; i < first; ++i) out[i] = static_cast<uint8_t>(row[i] - prior[i]);
      paeth_from(row, prior, first, n, out);
      return;
    default:
      std::memcpy(out, row, n);
      return;
  }
}

// The filter for every row of an RGB picture: the one whose output bytes,
// read as signed, sum to the least magnitude over the whole picture (the
// usual measure of how well a filter predicts); of equal sums the lower
// filter. Pictures no filter predicts get none.
int choose_filter(const std::vector<uint8_t> &plain, size_t row_bytes, int height) {
  uint64_t cost[5] = {};
  std::vector<uint8_t> filtered(row_bytes);
  for (int y = 0; y < height; ++y) {
    const uint8_t *row = plain.data() + static_cast<size_t>(y) * row_bytes;
    const uint8_t *prior = y > 0 ? row - row_bytes : nullptr;
    for (int f = 0; f < 5; ++f) {
      filter_row(f, row, prior, row_bytes, filtered.data());
      cost[f] += signed_magnitudes(filtered.data(), row_bytes);
    }
  }
  int best = 0;
  for (int f = 1; f < 5; ++f) {
    if (cost[f] < cost[best]) best = f;
  }
  return best;
}

// The end of the run of `pixel` that begins at `x` (where pixels[x] is
// `pixel`), at most `width`: four pixels a step where SSE2 is there, two
// elsewhere.
inline size_t run_end(const uint32_t *pixels, size_t x, size_t width, uint32_t pixel) {
  size_t end = x + 1;
#if defined(__SSE2__)
  const __m128i want = _mm_set1_epi32(static_cast<int>(pixel));
  while (end + 4 <= width) {
    const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pixels + end));
    const unsigned same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi32(four, want)));
    if (same != 0xFFFFu) return end + static_cast<size_t>(__builtin_ctz(~same)) / 4;
    end += 4;
  }
#else
  const uint64_t pair = uint64_t{pixel} << 32 | pixel;
  while (end + 2 <= width) {
    uint64_t two;
    std::memcpy(&two, pixels + end, 8);
    if (two != pair) break;
    end += 2;
  }
#endif
  while (end < width && pixels[end] == pixel) ++end;
  return end;
}

// The buffer of an indexed PNG's rows, each a filter byte (0, none) and a
// byte a pixel, with 8 spare bytes at its end; `repeated` all clear.
uint8_t *begin_rows(const PixelImage &image, std::unique_ptr<uint8_t[]> &rows, std::vector<uint8_t> &repeated) {
  const size_t stride = static_cast<size_t>(image.width) + 1;
  rows.reset(new uint8_t[stride * static_cast<size_t>(image.height) + 8]);
  repeated.assign(static_cast<size_t>(image.height), 0);
  return rows.get();
}

// Begins row `y` at `at` with its filter byte; a row like the one above
// (every row of an enlarged picture but one in each group) takes its
// indices and its flag, and true is returned.
bool same_row_as_above(const PixelImage &image, int y, uint8_t *at, std::vector<uint8_t> &repeated) {
  const size_t width = static_cast<size_t>(image.width);
  at[0] = 0;
  if (y == 0 || std::memcmp(image.row(y), image.row(y - 1), width * sizeof(uint32_t)) != 0) return false;
  std::memcpy(at + 1, at - width, width);
  repeated[static_cast<size_t>(y)] = 1;
  return true;
}

// The palette in order of first sight and every pixel's index in it, when
// at most 256 colours; false otherwise. The indices are laid out as the
// rows of an 8-bit indexed PNG, each after its filter byte (0, none), in
// `rows`, left uninitialised until written (clearing it costs as much as
// writing it); `repeated` flags each row equal to the row above. A small
// open hash of colours finds each run's entry.
bool index_pixels(const PixelImage &image, uint32_t *palette, int &count, std::unique_ptr<uint8_t[]> &rows,
                  std::vector<uint8_t> &repeated) {
  constexpr int kSlots = 1024;  // a power of two, four times the entries
  uint32_t keys[kSlots];
  int16_t entry[kSlots];
  std::memset(entry, 0xFF, sizeof entry);  // -1: empty
  count = 0;
  const size_t width = static_cast<size_t>(image.width), stride = width + 1;
  uint8_t *at = begin_rows(image, rows, repeated);
  uint32_t last_pixel = 0;
  uint8_t last = 0;
  bool started = false;
  for (int y = 0; y < image.height; ++y, at += stride) {
    const uint32_t *pixels = image.row(y);
    if (same_row_as_above(image, y, at, repeated)) continue;
    uint8_t *indices = at + 1;
    for (size_t x = 0; x < width;) {
      const uint32_t pixel = pixels[x];
      if (!started || pixel != last_pixel) {
        const uint32_t color = pixel & 0xFFFFFFu;
        unsigned slot = (color * 0x9E3779B1u) >> 22;
        while (entry[slot] >= 0 && keys[slot] != color) slot = (slot + 1) & (kSlots - 1);
        if (entry[slot] < 0) {
          if (count == 256) return false;
          keys[slot] = color;
          entry[slot] = static_cast<int16_t>(count);
          palette[count++] = color;
        }
        last = static_cast<uint8_t>(entry[slot]);
        last_pixel = pixel;
        started = true;
      }
      // The run of this very pixel value; its indices written eight at a
      // time, the last write running over into bytes written later (or the
      // buffer's spare end).
      const size_t end = run_end(pixels, x, width, pixel);
      const uint64_t fill = last * 0x0101010101010101u;
      for (; x < end; x += 8) std::memcpy(indices + x, &fill, 8);
      x = end;
    }
  }
  return true;
}

// The rows of an indexed PNG, laid out as index_pixels lays them out, from a
// picture whose pixels are already indices: false when one is `count` or
// more. Rows equal to the row above take its bytes and their flag.
bool narrow_indices(const PixelImage &image, int count, std::unique_ptr<uint8_t[]> &rows,
                    std::vector<uint8_t> &repeated) {
  const size_t width = static_cast<size_t>(image.width), stride = width + 1;
  const uint32_t limit = static_cast<uint32_t>(count);
  uint8_t *at = begin_rows(image, rows, repeated);
  for (int y = 0; y < image.height; ++y, at += stride) {
    const uint32_t *pixels = image.row(y);
    if (same_row_as_above(image, y, at, repeated)) continue;
    // Any index at or beyond the limit sets a bit of `beyond`, checked
    // once a row. SSE2 narrows sixteen a step, through signed 16 bits
    // that saturate: an index of 2^31 or more turns negative there, one
    // from 256 on stays 256 or more, so the least and the largest of them
    // tell whether every index is below the limit.
    uint32_t beyond = 0;
    size_t x = 0;
#if defined(__SSE2__)
    __m128i least = _mm_setzero_si128(), largest = _mm_setzero_si128();
    const auto narrow16 = [&](size_t from_x) {
      const __m128i *from = reinterpret_cast<const __m128i *>(pixels + from_x);
      const __m128i ab = _mm_packs_epi32(_mm_loadu_si128(from), _mm_loadu_si128(from + 1));
      const __m128i cd = _mm_packs_epi32(_mm_loadu_si128(from + 2), _mm_loadu_si128(from + 3));
      least = _mm_min_epi16(least, _mm_min_epi16(ab, cd));
      largest = _mm_max_epi16(largest, _mm_max_epi16(ab, cd));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(at + 1 + from_x), _mm_packus_epi16(ab, cd));
    };
    for (; x + 32 <= width; x += 32) {
      narrow16(x);
      narrow16(x + 16);
    }
    if (x + 16 <= width) {
      narrow16(x);
      x += 16;
    }
    const __m128i zero = _mm_setzero_si128();
    const int negative = _mm_movemask_epi8(_mm_cmpgt_epi16(zero, least));
    const int over = _mm_movemask_epi8(_mm_cmpgt_epi16(largest, _mm_set1_epi16(static_cast<short>(count - 1))));
    beyond = negative != 0 || over != 0 ? 1u : 0u;
#endif
    for (; x < width; ++x) {
      beyond |= pixels[x] >= limit ? 1u : 0u;
      at[1 + x] = static_cast<uint8_t>(pixels[x]);
    }
    if (beyond != 0) return false;
  }
  return true;
}

// Writes an indexed PNG from the pixels' indices (laid out by
// index_pixels): 4 bits a pixel for up to 16 colours, packed in place,
// 8 bits beyond, every row unfiltered.
int write_indexed(const PixelImage &image, const uint32_t *palette, int count, uint8_t *rows,
                  const std::vector<uint8_t> &repeated, std::vector<uint8_t> &out) {
  const int width = image.width, height = image.height;
  const int depth = count <= 16 ? 4 : 8;
  const size_t stride = static_cast<size_t>(width) + 1;
  if (depth == 8) {
    return write_file(out, width, height, depth, palette, count, rows, stride * static_cast<size_t>(height),
                      repeated.data());
  }
  // Each packed row starts no later than its indices, and is written no
  // faster than they are read.
  uint8_t *p = rows;
  for (int y = 0; y < height; ++y) {
    const uint8_t *in = rows + static_cast<size_t>(y) * stride + 1;
    *p++ = 0;  // no filter
    int x = 0;
    for (; x + 1 < width; x += 2) *p++ = static_cast<uint8_t>(in[x] << 4 | in[x + 1]);
    if (x < width) *p++ = static_cast<uint8_t>(in[x] << 4);
  }
  return write_file(out, width, height, depth, palette, count, rows, static_cast<size_t>(p - rows), repeated.data());
}

// Whether an image has pixels to encode.
bool encodable(const PixelImage &image) { return !image.empty() && image.width > 0 && image.height > 0; }

}  // namespace

int encode_png_rgb(const PixelImage &image, std::vector<uint8_t> &out) {
  out.clear();
  if (!encodable(image)) return -1;
  const size_t row_bytes = static_cast<size_t>(image.width) * 3;
  std::vector<uint8_t> plain(row_bytes * static_cast<size_t>(image.height));
  uint8_t *p = plain.data();
  for (int y = 0; y < image.height; ++y) {
    const uint32_t *pixels = image.row(y);
    for (int x = 0; x < image.width; ++x) {
      *p++ = static_cast<uint8_t>(red_of(pixels[x]));
      *p++ = static_cast<uint8_t>(green_of(pixels[x]));
      *p++ = static_cast<uint8_t>(blue_of(pixels[x]));
    }
  }
  const int filter = choose_filter(plain, row_bytes, image.height);
  std::vector<uint8_t> rows((row_bytes + 1) * static_cast<size_t>(image.height));
  p = rows.data();
  for (int y = 0; y < image.height; ++y) {
    const uint8_t *row = plain.data() + static_cast<size_t>(y) * row_bytes;
    const uint8_t *prior = y > 0 ? row - row_bytes : nullptr;
    *p++ = static_cast<uint8_t>(filter);
    filter_row(filter, row, prior, row_bytes, p);
    p += row_bytes;
  }
  return write_file(out, image.width, image.height, 8, nullptr, 0, rows.data(), rows.size(), nullptr);
}

int encode_png_indexed(const PixelImage &image, std::vector<uint8_t> &out) {
  out.clear();
  if (!encodable(image)) return -1;
  uint32_t palette[256];
  int count = 0;
  std::unique_ptr<uint8_t[]> rows;
  std::vector<uint8_t> repeated;
  if (!index_pixels(image, palette, count, rows, repeated)) return -1;
  return write_indexed(image, palette, count, rows.get(), repeated, out);
}

int encode_png(const PixelImage &image, std::vector<uint8_t> &out) {
  out.clear();
  if (!encodable(image)) return -1;
  uint32_t palette[256];
  int count = 0;
  std::unique_ptr<uint8_t[]> rows;
  std::vector<uint8_t> repeated;
  if (index_pixels(image, palette, count, rows, repeated)) {
    return write_indexed(image, palette, count, rows.get(), repeated, out);
  }
  return encode_png_rgb(image, out);
}

int encode_png_palette(const PixelImage &indices, const uint32_t *palette, int count, std::vector<uint8_t> &out) {
  out.clear();
  if (!encodable(indices) || palette == nullptr || count < 1 || count > 256) return -1;
  std::unique_ptr<uint8_t[]> rows;
  std::vector<uint8_t> repeated;
  if (!narrow_indices(indices, count, rows, repeated)) return -1;
  return write_indexed(indices, palette, count, rows.get(), repeated, out);
}
