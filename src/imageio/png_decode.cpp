// PNG reading of our own, from a whole file held in memory: a chunk reader,
// whole-buffer zlib decompression through libdeflate, unfiltering, and each
// colour type, bit depth and interlacing turned into the project's pixels.
//
// It is our own because libpng and zlib were most of a compile: on the
// example skin 71% of dravik's 3.35 M instructions went to them (zlib's
// Adler-32 alone 28%, its inflate 27%), where libdeflate decompresses and
// checks the same streams in a fraction of that. And because a skin needs
// only IHDR, PLTE, tRNS and IDAT: every other ancillary chunk is stepped
// over unread, its CRC unchecked (libpng only warns of a bad CRC there and
// reads on, so the decision to read or refuse is the same), and a file of a
// thousand compressed text chunks costs no more than its bytes.
//
// The checks are those libpng makes, so that a file refused or read before
// is refused or read now (tests hold it against libpng): the signature and
// a 13-byte IHDR first; every chunk type four letters and every length
// within the limits libpng sets; the CRC of every critical chunk and of
// tRNS (a tRNS with a bad CRC is ignored, as libpng does); the IHDR fields;
// PLTE present, once, before the image data of an indexed image, of whole
// entries; unknown critical chunks refused before the image data; the zlib stream of the first
// run of IDAT chunks decompressing to exactly the image's filtered rows,
// its Adler-32 right and nothing after it in its chunk; filter types 0-4;
// IEND after the image data. Later IDAT chunks are ignored as libpng
// ignores them, their CRC still checked. The decompressed size is known
// from IHDR and bounded by the size caps (at most 8 bytes a pixel).
//
// Pixels: 8-bit channels in 0xAARRGGBB; 16-bit samples cut to their high
// byte, gray below 8 bits scaled to the full range; indexed pixels through
// the PLTE, an index past it refused. Transparency (an alpha channel, the
// palette's tRNS alphas, or a tRNS key compared with the samples at their
// own depth) goes through settle_alpha; without it the top byte is 0.

#include "imageio/png_decode.h"

#include <libdeflate.h>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/byte_order.h"
#include "imageio/image_decoders.h"
#include "imageio/image_limits.h"

namespace {

// libpng's limit on the data of any chunk but IDAT.
constexpr uint32_t kMaxChunkBytes = 8000000;
constexpr uint32_t kMaxChunkLength = 0x7FFFFFFFu;

enum ColorType { kGray = 0, kRgb = 2, kIndexed = 3, kGrayAlpha = 4, kRgba = 6 };

// The seven passes of Adam7: first column and row, and the steps.
struct Pass {
  int x0, y0, dx, dy;
};
constexpr Pass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
constexpr Pass kWhole = {0, 0, 1, 1};

// What the chunks say about the image.
struct PngInfo {
  uint32_t width = 0, height = 0;
  int depth = 0;
  int color_type = 0;
  bool interlaced = false;
  int channels = 0;
  int pixel_bits = 0;           // bits a pixel in the filtered rows
  uint32_t palette[256] = {};   // as pixels, alpha from tRNS when has_alpha
  unsigned palette_size = 0;
  bool has_alpha = false;       // an alpha channel or a tRNS that applies
  bool key = false;             // a gray or RGB tRNS key
  uint16_t key_samples[3] = {}; // masked to the bit depth
  const uint8_t *stream = nullptr;
  size_t stream_size = 0;
  std::vector<uint8_t> joined;  // the stream, when it spans several IDAT chunks
  // Where each IDAT chunk's data ends within the stream, to tell whether
  // the stream ends inside its last chunk with bytes left over.
  std::vector<size_t> idat_ends;
};

// The first pixel (in the image's rows top first, and in a row from the
// right) that names an entry past the palette.
struct BadIndex {
  bool found = false;
  uint32_t x = 0, y = 0;
  unsigned index = 0;
  void note(uint32_t px, uint32_t py, unsigned value) {
    if (!found || py < y || (py == y && px > x)) {
      found = true;
      x = px;
      y = py;
      index = value;
    }
  }
};

int damaged(ImageIntake *intake, const char *what) {
  return refuse(intake, RefusalKind::kMalformed, "damaged PNG data (%s)", what);
}

int damaged_chunk(ImageIntake *intake, const uint8_t *type, const char *what) {
  return refuse(intake, RefusalKind::kMalformed, "damaged PNG data (%.4s: %s)", reinterpret_cast<const char *>(type),
                what);
}

bool is_type(const uint8_t *type, const char *name) { return std::memcmp(type, name, 4) == 0; }

bool crc_matches(const uint8_t *chunk, uint32_t length) {
  const uint32_t crc = libdeflate_crc32(0, chunk + 4, static_cast<size_t>(length) + 4);
  return crc == be32(chunk + 8 + length);
}

size_t row_bytes(uint32_t width, int pixel_bits) {
  return (static_cast<size_t>(width) * static_cast<size_t>(pixel_bits) + 7) / 8;
}

uint32_t pass_width(const Pass &p, uint32_t width) {
  return width > static_cast<uint32_t>(p.x0) ? (width - static_cast<uint32_t>(p.x0) + static_cast<uint32_t>(p.dx) - 1) /
                                                   static_cast<uint32_t>(p.dx)
                                             : 0;
}
uint32_t pass_height(const Pass &p, uint32_t height) {
  return height > static_cast<uint32_t>(p.y0) ? (height - static_cast<uint32_t>(p.y0) + static_cast<uint32_t>(p.dy) -
                                                 1) / static_cast<uint32_t>(p.dy)
                                              : 0;
}

// The size of the decompressed image data: one filter byte and the
// filtered bytes for every row of every pass that has pixels.
size_t filtered_size(const PngInfo &info) {
  if (!info.interlaced) return static_cast<size_t>(info.height) * (1 + row_bytes(info.width, info.pixel_bits));
  size_t total = 0;
  for (const Pass &p : kAdam7) {
    const uint32_t w = pass_width(p, info.width), h = pass_height(p, info.height);
    if (w > 0 && h > 0) total += static_cast<size_t>(h) * (1 + row_bytes(w, info.pixel_bits));
  }
  return total;
}

// The IHDR fields after width and height, checked as libpng checks them.
int read_header(const uint8_t *data, PngInfo &info, ImageIntake *intake) {
  info.width = be32(data + 16);
  info.height = be32(data + 20);
  info.depth = data[24];
  info.color_type = data[25];
  const int compression = data[26], filter = data[27], interlace = data[28];
  const int d = info.depth;
  switch (info.color_type) {
    case kGray:
      if (d != 1 && d != 2 && d != 4 && d != 8 && d != 16) return damaged(intake, "Invalid bit depth in IHDR");
      info.channels = 1;
      break;
    case kIndexed:
      if (d != 1 && d != 2 && d != 4 && d != 8) return damaged(intake, "Invalid bit depth in IHDR");
      info.channels = 1;
      break;
    case kRgb:
    case kGrayAlpha:
    case kRgba:
      if (d != 8 && d != 16) return damaged(intake, "Invalid bit depth in IHDR");
      info.channels = info.color_type == kRgb ? 3 : info.color_type == kGrayAlpha ? 2 : 4;
      break;
    default:
      return damaged(intake, "Invalid color type in IHDR");
  }
  if (interlace > 1) return damaged(intake, "Unknown interlace method in IHDR");
  if (compression != 0) return damaged(intake, "Unknown compression method in IHDR");
  if (filter != 0) return damaged(intake, "Unknown filter method in IHDR");
  info.interlaced = interlace == 1;
  info.pixel_bits = info.channels * d;
  info.has_alpha = info.color_type == kGrayAlpha || info.color_type == kRgba;
  return 0;
}

// libpng's limit on an IDAT chunk's length: the image's rows with room for
// zlib's overhead, or its limit for other chunks when that is larger.
uint64_t idat_limit(const PngInfo &info) {
  const uint64_t row_factor = static_cast<uint64_t>(info.width) * static_cast<uint64_t>(info.channels) *
                                  (info.depth > 8 ? 2u : 1u) +
                              1 + (info.interlaced ? 6u : 0u);
  uint64_t limit = info.height * row_factor;
  const uint64_t factor = row_factor > 32566 ? 32566 : row_factor;
  limit += 6 + 5 * (limit / factor + 1);
  if (limit > kMaxChunkLength) limit = kMaxChunkLength;
  return limit < kMaxChunkBytes ? kMaxChunkBytes : limit;
}

// PLTE: whole entries, at most as many as the bit depth can name are kept.
// Its alphas are set when tRNS is read. Returns 0, 1 when a truecolour
// image's PLTE is ignored (as libpng does), or -1.
int read_palette(const uint8_t *chunk, uint32_t length, PngInfo &info, ImageIntake *intake) {
  if (length > 768 || length % 3 != 0) {
    if (info.color_type != kIndexed) return 1;
    return damaged_chunk(intake, chunk + 4, "invalid");
  }
  unsigned count = length / 3;
  if (count == 0) return damaged(intake, "Invalid palette");
  if (info.color_type == kIndexed && count > (1u << info.depth)) count = 1u << info.depth;
  const uint8_t *p = chunk + 8;
  for (unsigned i = 0; i < count; ++i, p += 3) info.palette[i] = make_rgba(p[0], p[1], p[2], 0);
  info.palette_size = count;
  return 0;
}

// tRNS, where it applies: alphas for the palette's first entries, or the
// gray or RGB key. A tRNS that does not fit the image is ignored (false),
// as one before the PLTE of an indexed image is.
bool read_transparency(const uint8_t *chunk, uint32_t length, bool have_palette, PngInfo &info) {
  const uint8_t *p = chunk + 8;
  const unsigned mask = (1u << info.depth) - 1u;  // libpng compares the key's bits that the depth holds
  if (info.color_type == kIndexed) {
    if (!have_palette || length == 0 || length > info.palette_size) return false;
    for (unsigned i = 0; i < info.palette_size; ++i) {
      const unsigned alpha = i < length ? p[i] : 255u;
      info.palette[i] = (info.palette[i] & 0xFFFFFFu) | (uint32_t{alpha} << 24);
    }
    info.has_alpha = true;
    return true;
  }
  if (info.color_type == kGray && length == 2) {
    info.key_samples[0] = static_cast<uint16_t>(be16(p) & mask);
    info.key = info.has_alpha = true;
    return true;
  }
  if (info.color_type == kRgb && length == 6) {
    for (int c = 0; c < 3; ++c) info.key_samples[c] = static_cast<uint16_t>(be16(p + 2 * c) & mask);
    info.key = info.has_alpha = true;
    return true;
  }
  return false;
}

// Walks the chunks from IHDR to IEND, checking each, and gathers what the
// image needs. The chunks are in the file, whole: no chunk is copied but
// the image data of several IDAT chunks, joined.
int read_chunks(const uint8_t *data, size_t size, PngInfo &info, ImageIntake *intake) {
  bool have_palette = false, have_trns = false;  // a PLTE seen, a tRNS taken
  bool in_idat = false, after_idat = false;       // in the first run of IDAT chunks, or past it
  size_t stream_size = 0;
  size_t first_idat = 0, idat_count = 0;
  size_t pos = 8;
  bool first = true;
  for (;;) {
    if (size - pos < 8) return refuse_truncated(intake, size, "in the PNG chunks");
    const uint8_t *chunk = data + pos;
    const uint32_t length = be32(chunk);
    const uint8_t *type = chunk + 4;
    if (length > kMaxChunkLength) return damaged(intake, "PNG unsigned integer out of range");
    for (int i = 0; i < 4; ++i) {
      const uint8_t c = type[i];
      if (c < 65 || c > 122 || (c > 90 && c < 97)) return damaged(intake, "invalid chunk type");
    }
    const bool idat = is_type(type, "IDAT");
    if (idat ? length > idat_limit(info) : length > kMaxChunkBytes) {
      return damaged_chunk(intake, type, "chunk data is too large");
    }
    if (size - pos - 8 < static_cast<size_t>(length) + 4) return refuse_truncated(intake, size, "in the PNG chunks");
    const bool critical = (type[0] & 0x20) == 0;
    if (critical && !crc_matches(chunk, length)) return damaged_chunk(intake, type, "CRC error");
    pos += 12 + static_cast<size_t>(length);

    if (first) {  // the IHDR, whose length and size the caller checked
      if (read_header(data, info, intake) != 0) return -1;
      first = false;
      continue;
    }
    if (in_idat && !idat) {
      in_idat = false;
      after_idat = true;
    }
    if (idat) {
      if (after_idat) continue;  // libpng ignores IDAT chunks after the image data
      if (!in_idat) {
        if (info.color_type == kIndexed && !have_palette) return damaged(intake, "Missing PLTE before IDAT");
        in_idat = true;
        first_idat = static_cast<size_t>(chunk - data);
      }
      stream_size += length;
      info.idat_ends.push_back(stream_size);
      ++idat_count;
      continue;
    }
    if (is_type(type, "IEND")) {
      if (!after_idat) return damaged_chunk(intake, type, "out of place");
      break;
    }
    if (is_type(type, "IHDR")) return damaged_chunk(intake, type, "out of place");
    if (is_type(type, "PLTE")) {
      if (have_palette) return damaged_chunk(intake, type, "duplicate");
      have_palette = true;
      if (after_idat || info.color_type == kGray || info.color_type == kGrayAlpha) continue;
      const int read = read_palette(chunk, length, info, intake);
      if (read < 0) return -1;
      // A key taken before the PLTE is cancelled, as libpng cancels it.
      if (read == 0 && have_trns) info.key = info.has_alpha = false;
      continue;
    }
    // An unknown critical chunk before the image data refuses the file;
    // after it, libpng reads on, the pixels being whole.
    if (critical && !after_idat) return damaged_chunk(intake, type, "unhandled critical chunk");
    // A tRNS after the image data, after another, or with a bad CRC is
    // ignored (libpng warns).
    if (is_type(type, "tRNS") && !after_idat && !have_trns && crc_matches(chunk, length)) {
      have_trns = read_transparency(chunk, length, have_palette, info);
    }
    // Any other ancillary chunk: nothing a skin uses, stepped over unread.
  }
  // The stream: in place when one IDAT holds it, else joined.
  if (idat_count == 1) {
    info.stream = data + first_idat + 8;
  } else {
    info.joined.resize(stream_size);
    size_t at = 0;
    for (size_t p = first_idat; at < stream_size;) {
      const uint32_t length = be32(data + p);
      std::memcpy(info.joined.data() + at, data + p + 8, length);
      at += length;
      p += 12 + static_cast<size_t>(length);
    }
    info.stream = info.joined.data();
  }
  info.stream_size = stream_size;
  return 0;
}

// Decompresses the image data into `rows` (exactly its filtered size, with
// `slack` bytes more allocated): the stream must give exactly that, end
// with a right Adler-32, and leave nothing over in its last chunk.
int inflate_stream(const PngInfo &info, std::unique_ptr<uint8_t[]> &rows, size_t slack, ImageIntake *intake) {
  const size_t want = filtered_size(info);
  // Not cleared: the decompressor writes every byte that is read.
  rows.reset(new (std::nothrow) uint8_t[want + slack]);
  if (rows == nullptr) return refuse(intake, RefusalKind::kOutOfMemory, "out of memory");
  libdeflate_decompressor *d = libdeflate_alloc_decompressor();
  if (d == nullptr) return refuse(intake, RefusalKind::kOutOfMemory, "out of memory");
  size_t in_used = 0, out_size = 0;
  const libdeflate_result result =
      libdeflate_zlib_decompress_ex(d, info.stream, info.stream_size, rows.get(), want, &in_used, &out_size);
  libdeflate_free_decompressor(d);
  if (result == LIBDEFLATE_INSUFFICIENT_SPACE) return damaged(intake, "Extra compressed data");
  if (result != LIBDEFLATE_SUCCESS) return damaged(intake, "IDAT: the compressed image data is damaged");
  if (out_size != want) return damaged(intake, "Not enough image data");
  // Bytes after the stream's end in the chunk where it ends.
  for (size_t end : info.idat_ends) {
    if (in_used <= end) {
      if (in_used != end) return damaged(intake, "Extra compressed data");
      break;
    }
  }
  return 0;
}

inline unsigned paeth(unsigned a, unsigned b, unsigned c) {
  const int p = static_cast<int>(a + b) - static_cast<int>(c);
  const int pa = std::abs(p - static_cast<int>(a)), pb = std::abs(p - static_cast<int>(b)),
            pc = std::abs(p - static_cast<int>(c));
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Undoes one row's filter in place; `prior` is the row above, unfiltered,
// or null for a pass's first row.
int unfilter_row(uint8_t filter, uint8_t *row, const uint8_t *prior, size_t bytes, size_t step, ImageIntake *intake) {
  switch (filter) {
    case 0:
      return 0;
    case 1:
      for (size_t i = step; i < bytes; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - step]);
      return 0;
    case 2:
      if (prior != nullptr) {
        for (size_t i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>(row[i] + prior[i]);
      }
      return 0;
    case 3:
      if (prior == nullptr) {
        for (size_t i = step; i < bytes; ++i) row[i] = static_cast<uint8_t>(row[i] + (row[i - step] >> 1));
      } else {
        for (size_t i = 0; i < step && i < bytes; ++i) row[i] = static_cast<uint8_t>(row[i] + (prior[i] >> 1));
        for (size_t i = step; i < bytes; ++i) {
          row[i] = static_cast<uint8_t>(row[i] + ((unsigned{row[i - step]} + prior[i]) >> 1));
        }
      }
      return 0;
    case 4:
      if (prior == nullptr) {  // Paeth with no row above is Sub
        for (size_t i = step; i < bytes; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - step]);
      } else {
        for (size_t i = 0; i < step && i < bytes; ++i) row[i] = static_cast<uint8_t>(row[i] + prior[i]);
        for (size_t i = step; i < bytes; ++i) {
          row[i] = static_cast<uint8_t>(row[i] + paeth(row[i - step], prior[i], prior[i - step]));
        }
      }
      return 0;
    default:
      return damaged(intake, "bad adaptive filter value");
  }
}

// The bytes R, G, B (and one more, ignored) as 0x00RRGGBB, and R, G, B, A
// as 0xAARRGGBB: one four-byte load a pixel instead of one a channel.
inline uint32_t load_le32(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  return v;
}
inline uint32_t rgb_pixel(const uint8_t *p) { return __builtin_bswap32(load_le32(p)) >> 8; }
inline uint32_t rgba_pixel(const uint8_t *p) {
  const uint32_t v = load_le32(p);  // 0xAABBGGRR
  return (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
}

// Packs `width` pixels of 3 or 4 bytes into 0xAARRGGBB pixels; `in` has
// one byte of slack after the row.
void pack_row_plain(const uint8_t *in, uint32_t *out, uint32_t width, int channels) {
  if (channels == 3) {
    for (uint32_t x = 0; x < width; ++x) out[x] = rgb_pixel(in + 3 * x);
  } else {
    for (uint32_t x = 0; x < width; ++x) out[x] = rgba_pixel(in + 4 * x);
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same with one byte shuffle for four pixels, where the processor has
// it (SSSE3); the result is identical. Four RGB pixels are 12 bytes, read
// as 16, so the last group is left to the plain loop.
__attribute__((target("ssse3"))) void pack_row_shuffled(const uint8_t *in, uint32_t *out, uint32_t width,
                                                        int channels) {
  // Byte k of the result takes byte mask[k] of the input; 0x80 gives 0.
  const __m128i rgb = _mm_setr_epi8(2, 1, 0, -128, 5, 4, 3, -128, 8, 7, 6, -128, 11, 10, 9, -128);
  const __m128i rgba = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
  const __m128i mask = channels == 3 ? rgb : rgba;
  uint32_t x = 0;
  for (; x + 4 < width; x += 4) {
    const __m128i pixels = _mm_loadu_si128(
        reinterpret_cast<const __m128i *>(in + static_cast<size_t>(x) * static_cast<size_t>(channels)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), _mm_shuffle_epi8(pixels, mask));
  }
  pack_row_plain(in + static_cast<size_t>(x) * static_cast<size_t>(channels), out + x, width - x, channels);
}

using PackRow = void (*)(const uint8_t *, uint32_t *, uint32_t, int);
PackRow choose_pack_row() { return __builtin_cpu_supports("ssse3") ? pack_row_shuffled : pack_row_plain; }
#else
using PackRow = void (*)(const uint8_t *, uint32_t *, uint32_t, int);
PackRow choose_pack_row() { return pack_row_plain; }
#endif

// A 16-bit alpha sample as 8 bits that keep its class: 0 only for 0 (fully
// transparent), 255 only for 65535 (opaque), 1-254 for everything between.
unsigned alpha_to_8_bits(unsigned a) {
  if (a == 0) return 0;
  if (a == 65535) return 255;
  const unsigned high = a >> 8;
  return high == 0 ? 1 : high == 255 ? 254 : high;
}

// Sample `i` of a row of samples of `depth` bits (1, 2, 4, 8 or 16).
inline unsigned sample_at(const uint8_t *row, uint32_t i, int depth) {
  switch (depth) {
    case 16:
      return be16(row + 2 * static_cast<size_t>(i));
    case 8:
      return row[i];
    default: {
      const size_t bit = static_cast<size_t>(i) * static_cast<size_t>(depth);
      return (row[bit / 8] >> (8 - depth - static_cast<int>(bit % 8))) & ((1u << depth) - 1u);
    }
  }
}

// A gray sample of `depth` bits as 8 bits.
inline unsigned gray_to_8_bits(unsigned v, int depth) {
  switch (depth) {
    case 1:
      return v * 255u;
    case 2:
      return v * 85u;
    case 4:
      return v * 17u;
    case 8:
      return v;
    default:
      return v >> 8;
  }
}

// Turns one unfiltered row of `width` pixels (the pass's pixels from column
// `x0` every `dx`, of image row `y`) into pixels at `out`, one after the
// other. Palette indices past the palette are noted in `bad`.
void convert_row(const PngInfo &info, const uint8_t *in, uint32_t *out, uint32_t width, PackRow pack_row, uint32_t y,
                 const Pass &pass, BadIndex &bad) {
  const int depth = info.depth;
  // With transparency every pixel carries an alpha byte (255 when opaque),
  // which settle_alpha then reads.
  const uint32_t opaque = info.has_alpha ? 0xFF000000u : 0u;
  switch (info.color_type) {
    case kRgb:
      if (depth == 8) {
        pack_row(in, out, width, 3);
        if (info.key) {
          for (uint32_t x = 0; x < width; ++x) {
            const uint8_t *p = in + 3 * static_cast<size_t>(x);
            const bool hidden = p[0] == info.key_samples[0] && p[1] == info.key_samples[1] && p[2] == info.key_samples[2];
            out[x] |= hidden ? 0u : 0xFF000000u;
          }
        }
      } else {
        for (uint32_t x = 0; x < width; ++x) {
          const unsigned r = sample_at(in, 3 * x, 16), g = sample_at(in, 3 * x + 1, 16), b = sample_at(in, 3 * x + 2, 16);
          const bool hidden = info.key && r == info.key_samples[0] && g == info.key_samples[1] && b == info.key_samples[2];
          out[x] = make_rgb(r >> 8, g >> 8, b >> 8) | (hidden ? 0u : opaque);
        }
      }
      return;
    case kRgba:
      if (depth == 8) {
        pack_row(in, out, width, 4);
      } else {
        for (uint32_t x = 0; x < width; ++x) {
          const uint8_t *p = in + 8 * static_cast<size_t>(x);
          out[x] = make_rgba(p[0], p[2], p[4], alpha_to_8_bits(be16(p + 6)));
        }
      }
      return;
    case kGray:
      for (uint32_t x = 0; x < width; ++x) {
        const unsigned v = sample_at(in, x, depth);
        const unsigned g = gray_to_8_bits(v, depth);
        const bool hidden = info.key && v == info.key_samples[0];
        out[x] = make_rgb(g, g, g) | (hidden ? 0u : opaque);
      }
      return;
    case kGrayAlpha:
      for (uint32_t x = 0; x < width; ++x) {
        unsigned g, a;
        if (depth == 8) {
          g = in[2 * static_cast<size_t>(x)];
          a = in[2 * static_cast<size_t>(x) + 1];
        } else {
          g = in[4 * static_cast<size_t>(x)];
          a = alpha_to_8_bits(be16(in + 4 * static_cast<size_t>(x) + 2));
        }
        out[x] = make_rgba(g, g, g, a);
      }
      return;
    default:  // indexed
      for (uint32_t x = 0; x < width; ++x) {
        const unsigned index = depth == 8 ? in[x] : sample_at(in, x, depth);
        if (index >= info.palette_size) {
          bad.note(static_cast<uint32_t>(pass.x0) + x * static_cast<uint32_t>(pass.dx), y, index);
          out[x] = 0;
        } else {
          out[x] = info.palette[index];
        }
      }
      return;
  }
}

int refuse_bad_index(const PngInfo &info, const BadIndex &bad, ImageIntake *intake) {
  return refuse(intake, RefusalKind::kIndexPastPalette, "pixel %u,%u names palette entry %u of a PLTE of %u entries",
                bad.x, bad.y, bad.index, info.palette_size);
}

// Where decoded rows go: into a whole image, or one at a time to a sink.
struct RowTarget {
  PixelImage *image = nullptr;     // whole image
  const PngRowSink *sink = nullptr;
};

// Facts about transparency over rows settled one at a time.
void add_intake(ImageIntake &total, const ImageIntake &row, int y) {
  total.has_alpha = true;
  if (row.partial_pixels > 0 && total.partial_pixels == 0) {
    total.first_partial_x = row.first_partial_x;
    total.first_partial_y = y;
  }
  total.transparent_pixels += row.transparent_pixels;
  total.partial_pixels += row.partial_pixels;
}

// Decodes the checked chunks of `info` into the target.
int decode_rows(PngInfo &info, const RowTarget &target, ImageIntake *intake) {
  const int width = static_cast<int>(info.width), height = static_cast<int>(info.height);
  std::unique_ptr<uint8_t[]> rows;
  // One byte of slack: an RGB pixel is read as four bytes.
  if (inflate_stream(info, rows, 1, intake) != 0) return -1;
  const size_t step = info.pixel_bits >= 8 ? static_cast<size_t>(info.pixel_bits / 8) : 1;
  const PackRow pack_row = choose_pack_row();
  BadIndex bad;
  ImageIntake found;

  if (!info.interlaced) {
    PixelImage line;  // the row a sink receives
    if (target.image == nullptr && allocate_image(line, width, 1) != 0) {
      return refuse(intake, RefusalKind::kOutOfMemory, "out of memory");
    }
    const size_t bytes = row_bytes(info.width, info.pixel_bits);
    uint8_t *row = rows.get();
    const uint8_t *prior = nullptr;
    for (uint32_t y = 0; y < info.height; ++y, row += bytes + 1) {
      if (unfilter_row(row[0], row + 1, prior, bytes, step, intake) != 0) return -1;
      prior = row + 1;
      uint32_t *out = target.image != nullptr ? target.image->row(static_cast<int>(y)) : line.pixels;
      convert_row(info, row + 1, out, info.width, pack_row, y, kWhole, bad);
      if (bad.found) return refuse_bad_index(info, bad, intake);
      if (target.image != nullptr) continue;
      if (info.has_alpha) {
        ImageIntake row_facts;
        settle_alpha(line, &row_facts);
        add_intake(found, row_facts, static_cast<int>(y));
      }
      if (target.sink->row(target.sink->context, static_cast<int>(y), line.pixels) != 0) return -1;
    }
    if (target.image != nullptr) {
      if (info.has_alpha) settle_alpha(*target.image, intake);
      return 0;
    }
    if (intake != nullptr && info.has_alpha) {
      intake->has_alpha = true;
      intake->transparent_pixels = found.transparent_pixels;
      intake->partial_pixels = found.partial_pixels;
      intake->first_partial_x = found.first_partial_x;
      intake->first_partial_y = found.first_partial_y;
    }
    return 0;
  }

  // Interlaced: each pass's rows are unfiltered and their pixels set in
  // place in the whole image.
  PixelImage local;
  PixelImage &image = target.image != nullptr ? *target.image : local;
  if (target.image == nullptr && allocate_image(local, width, height) != 0) {
    return refuse(intake, RefusalKind::kOutOfMemory, "out of memory");
  }
  std::vector<uint32_t> pass_pixels(info.width);
  uint8_t *row = rows.get();
  for (const Pass &pass : kAdam7) {
    const uint32_t w = pass_width(pass, info.width), h = pass_height(pass, info.height);
    if (w == 0 || h == 0) continue;
    const size_t bytes = row_bytes(w, info.pixel_bits);
    const uint8_t *prior = nullptr;
    for (uint32_t j = 0; j < h; ++j, row += bytes + 1) {
      if (unfilter_row(row[0], row + 1, prior, bytes, step, intake) != 0) return -1;
      prior = row + 1;
      const uint32_t y = static_cast<uint32_t>(pass.y0) + j * static_cast<uint32_t>(pass.dy);
      convert_row(info, row + 1, pass_pixels.data(), w, pack_row, y, pass, bad);
      uint32_t *out = image.row(static_cast<int>(y));
      for (uint32_t i = 0; i < w; ++i) out[static_cast<uint32_t>(pass.x0) + i * static_cast<uint32_t>(pass.dx)] = pass_pixels[i];
    }
  }
  if (bad.found) return refuse_bad_index(info, bad, intake);
  if (info.has_alpha) settle_alpha(image, intake);
  if (target.image != nullptr) return 0;
  for (int y = 0; y < height; ++y) {
    if (target.sink->row(target.sink->context, y, image.row(y)) != 0) return -1;
  }
  return 0;
}

// The checks made before any chunk is walked: the signature, a 13-byte
// IHDR first, and the size it claims.
int check_start(const uint8_t *data, size_t size, ImageIntake *intake) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (size < 8 || std::memcmp(data, kSignature, 8) != 0) {
    return refuse(intake, RefusalKind::kMalformed, "not a PNG file (no PNG signature)");
  }
  if (size < 33) return refuse_truncated(intake, size, "in the IHDR chunk");
  if (be32(data + 8) != 13 || std::memcmp(data + 12, "IHDR", 4) != 0) {
    return refuse(intake, RefusalKind::kMalformed, "the first chunk is not a 13-byte IHDR");
  }
  return check_claimed_size(intake, be32(data + 16), be32(data + 20));
}

}  // namespace

int decode_png(const uint8_t *data, size_t size, PixelImage &out, ImageIntake *intake) {
  release_image(out);
  PngInfo info;
  if (check_start(data, size, intake) != 0 || read_chunks(data, size, info, intake) != 0) return -1;
  if (allocate_image(out, static_cast<int>(info.width), static_cast<int>(info.height)) != 0) {
    return refuse(intake, RefusalKind::kOutOfMemory, "out of memory");
  }
  RowTarget target;
  target.image = &out;
  if (decode_rows(info, target, intake) != 0) {
    release_image(out);
    return -1;
  }
  return 0;
}

int decode_png_rows(const uint8_t *data, size_t size, const PngRowSink &sink, ImageIntake *intake) {
  PngInfo info;
  if (check_start(data, size, intake) != 0 || read_chunks(data, size, info, intake) != 0) return -1;
  if (sink.start != nullptr &&
      sink.start(sink.context, static_cast<int>(info.width), static_cast<int>(info.height)) != 0) {
    return -1;
  }
  RowTarget target;
  target.sink = &sink;
  return decode_rows(info, target, intake);
}
