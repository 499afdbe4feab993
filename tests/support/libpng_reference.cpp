// The PNG reader that the project's own reader is held against: libpng,
// with the checks the project has always made around it (the signature and
// a 13-byte IHDR first, the size caps, benign errors refused while the
// image data is read, palette indices checked after the image). Tests and
// the differential fuzz target compare pixels and refusals with it; no
// shipped program links it.
//
// libpng writes each row of 8-bit images straight into the image: gray,
// gray+alpha, RGB and RGBA come out as 8-bit channels in the byte order of a
// 0xAARRGGBB pixel, with a zero filler where the file has no transparency;
// indexed rows come out one index a byte and are widened in place through
// the file's palette. 16-bit images are read at 16 bits and cut to their
// high bytes here, so that a transparency key and the alpha are judged on
// their full values; images with transparency then go through settle_alpha.

#include <png.h>


#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/byte_order.h"
#include "imageio/image_limits.h"
#include "support/libpng_reference.h"

namespace {

void on_png_warning(png_structp, png_const_charp) {}

// libpng's message is kept (in the read state) as the reason of a refusal.
void on_png_error(png_structp png, png_const_charp message);

// State that must survive a longjmp out of libpng lives here, not in locals.
struct PngRead {
  const uint8_t *data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  png_structp png = nullptr;
  png_infop info = nullptr;
  png_bytepp rows = nullptr;
  png_bytep row_buffer = nullptr;
  PixelImage *out = nullptr;
  uint8_t *wide = nullptr;     // a 16-bit image's rows, before cutting
  uint32_t palette[256] = {};  // the PLTE entries as pixels (alpha 255 unless tRNS says otherwise)
  unsigned palette_size = 0;   // 0 for images without a palette
  ImageIntake *intake = nullptr;
  char error[128] = {};        // libpng's message, when it stopped reading
};

void on_png_error(png_structp png, png_const_charp message) {
  auto *r = static_cast<PngRead *>(png_get_error_ptr(png));
  if (r != nullptr) std::snprintf(r->error, sizeof r->error, "%s", message);
  png_longjmp(png, 1);
}

void release(PngRead &r) {
  if (r.png != nullptr) png_destroy_read_struct(&r.png, r.info != nullptr ? &r.info : nullptr, nullptr);
  r.png = nullptr;
  r.info = nullptr;
  std::free(r.rows);
  r.rows = nullptr;
  std::free(r.row_buffer);
  r.row_buffer = nullptr;
  std::free(r.wide);
  r.wide = nullptr;
}

void on_png_read(png_structp png, png_bytep out, size_t length) {
  auto *r = static_cast<PngRead *>(png_get_io_ptr(png));
  if (length > r->size - r->pos) {
    refuse_truncated(r->intake, r->size, "in the PNG chunks");
    png_error(png, "truncated");
  }
  std::memcpy(out, r->data + r->pos, length);
  r->pos += length;
}

// Widens one row of indices, one a byte at the start of `row`, into its
// pixels. Working from the right end, each index is read before its pixel
// (4 bytes at 4 x) can overwrite it or any index still to come.
int widen_indices(const PngRead &r, uint32_t *row, int width, png_uint_32 y) {
  const uint8_t *indices = reinterpret_cast<const uint8_t *>(row);
  for (int x = width - 1; x >= 0; --x) {
    const unsigned index = indices[x];
    if (index >= r.palette_size) {
      return refuse(r.intake, RefusalKind::kIndexPastPalette,
                    "pixel %d,%u names palette entry %u of a PLTE of %u entries", x, static_cast<unsigned>(y), index,
                    r.palette_size);
    }
    row[x] = r.palette[index];
  }
  return 0;
}

// Packs one row of `width` pixels of 3 or 4 bytes, R, G, B (and A), into
// 0xAARRGGBB pixels, channel by channel: the reference keeps none of the
// reader's load-and-shuffle shortcuts.
void pack_row(const uint8_t *in, uint32_t *out, png_uint_32 width, int channels) {
  for (png_uint_32 x = 0; x < width; ++x) {
    const uint8_t *p = in + static_cast<size_t>(x) * static_cast<size_t>(channels);
    out[x] = channels == 3 ? make_rgb(p[0], p[1], p[2]) : make_rgba(p[0], p[1], p[2], p[3]);
  }
}

// Reads non-interlaced 8-bit rows of `channels` bytes a pixel (RGB or RGBA)
// one by one into a row buffer and packs them into the image. libpng
// errors arrive by longjmp, so the row buffer lives in `r`.
int decode_rgb_rows(PngRead &r, png_uint_32 width, png_uint_32 height, int channels) {
  png_read_update_info(r.png, r.info);
  if (png_get_rowbytes(r.png, r.info) != static_cast<size_t>(width) * static_cast<size_t>(channels)) {
    return refuse(r.intake, RefusalKind::kMalformed, "rows of an unexpected length");
  }
  if (allocate_image(*r.out, static_cast<int>(width), static_cast<int>(height)) != 0) {
    return refuse(r.intake, RefusalKind::kOutOfMemory, "out of memory");
  }
  r.row_buffer = static_cast<png_bytep>(std::malloc(static_cast<size_t>(width) * static_cast<size_t>(channels)));
  if (r.row_buffer == nullptr) return refuse(r.intake, RefusalKind::kOutOfMemory, "out of memory");
  png_set_benign_errors(r.png, 0);  // see decode(): a bad checksum refuses the file
  for (png_uint_32 y = 0; y < height; ++y) {
    png_read_row(r.png, r.row_buffer, nullptr);
    pack_row(r.row_buffer, r.out->row(static_cast<int>(y)), width, channels);
  }
  png_set_benign_errors(r.png, 1);
  png_read_end(r.png, nullptr);
  if (channels == 4) settle_alpha(*r.out, r.intake);
  return 0;
}

// A 16-bit alpha sample as 8 bits that keep its class: 0 only for 0 (fully
// transparent), 255 only for 65535 (opaque), 1-254 for everything between.
unsigned alpha_to_8_bits(unsigned a) {
  if (a == 0) return 0;
  if (a == 65535) return 255;
  const unsigned high = a >> 8;
  return high == 0 ? 1 : high == 255 ? 254 : high;
}

// Reads a 16-bit gray or RGB image (with any alpha or key expanded to an
// alpha channel, or an opaque filler) whole into r.wide, big-endian
// R, G, B, A samples, then cuts each to its high byte into the image.
int decode_16_bit(PngRead &r, png_uint_32 width, png_uint_32 height, bool has_alpha) {
  const size_t row_bytes = static_cast<size_t>(width) * 8;
  if (png_get_rowbytes(r.png, r.info) != row_bytes || png_get_bit_depth(r.png, r.info) != 16) {
    return refuse(r.intake, RefusalKind::kMalformed, "rows of an unexpected length");
  }
  if (allocate_image(*r.out, static_cast<int>(width), static_cast<int>(height)) != 0) {
    return refuse(r.intake, RefusalKind::kOutOfMemory, "out of memory");
  }
  r.wide = static_cast<uint8_t *>(std::malloc(row_bytes * height));
  r.rows = static_cast<png_bytepp>(std::malloc(sizeof(png_bytep) * height));
  if (r.wide == nullptr || r.rows == nullptr) return refuse(r.intake, RefusalKind::kOutOfMemory, "out of memory");
  for (png_uint_32 y = 0; y < height; ++y) r.rows[y] = r.wide + row_bytes * y;
  png_set_benign_errors(r.png, 0);  // see decode()
  png_read_image(r.png, r.rows);
  png_set_benign_errors(r.png, 1);
  png_read_end(r.png, nullptr);
  for (png_uint_32 y = 0; y < height; ++y) {
    const uint8_t *in = r.rows[y];
    uint32_t *out = r.out->row(static_cast<int>(y));
    for (png_uint_32 x = 0; x < width; ++x, in += 8) {
      const unsigned alpha = has_alpha ? alpha_to_8_bits(be16(in + 6)) : 0;
      out[x] = make_rgba(in[0], in[2], in[4], alpha);
    }
  }
  if (has_alpha) settle_alpha(*r.out, r.intake);
  return 0;
}

// Decodes the PNG of `r` into *r.out. Returns 0 or -1; libpng errors arrive
// by longjmp to the caller's setjmp, so nothing here has a destructor.
int decode(PngRead &r) {
  png_read_info(r.png, r.info);
  png_uint_32 width = 0, height = 0;
  int bit_depth = 0, color_type = 0;
  png_get_IHDR(r.png, r.info, &width, &height, &bit_depth, &color_type, nullptr, nullptr, nullptr);
  if (check_claimed_size(r.intake, width, height) != 0) return -1;

  const bool interlaced = png_get_interlace_type(r.png, r.info) != PNG_INTERLACE_NONE;
  const bool trns = png_get_valid(r.png, r.info, PNG_INFO_tRNS) != 0;
  const bool has_alpha = trns || (color_type & PNG_COLOR_MASK_ALPHA) != 0;
  // 8-bit RGB and RGBA rows are the common case: they are read as stored
  // and packed here, which costs far less than libpng's own reordering.
  if (!interlaced && bit_depth == 8 && !trns &&
      (color_type == PNG_COLOR_TYPE_RGB || color_type == PNG_COLOR_TYPE_RGB_ALPHA)) {
    return decode_rgb_rows(r, width, height, color_type == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 3);
  }
  if (color_type == PNG_COLOR_TYPE_PALETTE) {
    png_colorp entries = nullptr;
    int count = 0;
    if (png_get_PLTE(r.png, r.info, &entries, &count) == 0 || count <= 0 || count > 256) {
      return refuse(r.intake, RefusalKind::kMalformed, "an indexed image without a PLTE chunk");
    }
    png_bytep alphas = nullptr;
    int alpha_count = 0;
    if (trns) png_get_tRNS(r.png, r.info, &alphas, &alpha_count, nullptr);
    for (int i = 0; i < count; ++i) {
      const unsigned alpha = !trns ? 0 : i < alpha_count ? alphas[i] : 255;
      r.palette[i] = make_rgba(entries[i].red, entries[i].green, entries[i].blue, alpha);
    }
    r.palette_size = static_cast<unsigned>(count);
    png_set_packing(r.png);  // one index a byte
  } else {
    // A tRNS key becomes an alpha channel; libpng compares it with the
    // samples at their own depth, before 16-bit samples are cut.
    png_set_expand_gray_1_2_4_to_8(r.png);
    if (trns) png_set_tRNS_to_alpha(r.png);
    png_set_gray_to_rgb(r.png);
    if (bit_depth == 16) {
      // Big-endian R, G, B, A samples; an opaque filler where there is no
      // alpha, which decode_16_bit then ignores.
      png_set_filler(r.png, 0xFFFF, PNG_FILLER_AFTER);
      png_set_interlace_handling(r.png);
      png_read_update_info(r.png, r.info);
      return decode_16_bit(r, width, height, has_alpha);
    }
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    // Bytes A, R, G, B make 0xAARRGGBB here.
    png_set_swap_alpha(r.png);
    png_set_filler(r.png, 0, PNG_FILLER_BEFORE);
#else
    // Bytes B, G, R, A make 0xAARRGGBB here.
    png_set_bgr(r.png);
    png_set_filler(r.png, 0, PNG_FILLER_AFTER);
#endif
  }
  png_set_interlace_handling(r.png);
  png_read_update_info(r.png, r.info);

  // The rows libpng will write must fit the image's rows exactly as planned.
  const size_t want = r.palette_size > 0 ? width : static_cast<size_t>(width) * 4;
  if (png_get_rowbytes(r.png, r.info) != want || png_get_bit_depth(r.png, r.info) != 8) {
    return refuse(r.intake, RefusalKind::kMalformed, "rows of an unexpected length");
  }
  if (allocate_image(*r.out, static_cast<int>(width), static_cast<int>(height)) != 0) {
    return refuse(r.intake, RefusalKind::kOutOfMemory, "out of memory");
  }
  r.rows = static_cast<png_bytepp>(std::malloc(sizeof(png_bytep) * height));
  if (r.rows == nullptr) return refuse(r.intake, RefusalKind::kOutOfMemory, "out of memory");
  for (png_uint_32 y = 0; y < height; ++y) r.rows[y] = reinterpret_cast<png_bytep>(r.out->row(static_cast<int>(y)));
  // libpng checks the zlib stream's Adler-32 when it reaches it, but when
  // that is only after the last row (the checksum in an IDAT chunk or read
  // piece of its own), it reports a mismatch, like data left over after
  // the stream, as a benign error, which reading takes as a warning. While
  // the image data is read, such errors refuse the file; the chunks after
  // it are then read as leniently as the chunks before it were.
  png_set_benign_errors(r.png, 0);
  png_read_image(r.png, r.rows);
  png_set_benign_errors(r.png, 1);
  png_read_end(r.png, nullptr);

  if (r.palette_size > 0) {
    for (png_uint_32 y = 0; y < height; ++y) {
      if (widen_indices(r, r.out->row(static_cast<int>(y)), static_cast<int>(width), y) != 0) return -1;
    }
  }
  if (has_alpha) settle_alpha(*r.out, r.intake);
  return 0;
}

}  // namespace

namespace testing_support {

int libpng_decode_png(const uint8_t *data, size_t size, PixelImage &out, ImageIntake *intake) {
  release_image(out);
  // The signature and the header's size are checked before libpng is
  // involved: the first chunk must be a 13-byte IHDR.
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (size < 8 || std::memcmp(data, kSignature, 8) != 0) {
    return refuse(intake, RefusalKind::kMalformed, "not a PNG file (no PNG signature)");
  }
  if (size < 33) return refuse_truncated(intake, size, "in the IHDR chunk");
  if (be32(data + 8) != 13 || std::memcmp(data + 12, "IHDR", 4) != 0) {
    return refuse(intake, RefusalKind::kMalformed, "the first chunk is not a 13-byte IHDR");
  }
  if (check_claimed_size(intake, be32(data + 16), be32(data + 20)) != 0) return -1;
  PngRead r;
  r.data = data;
  r.size = size;
  r.out = &out;
  r.intake = intake;
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, on_png_error, on_png_warning);
  if (r.png == nullptr) return refuse(intake, RefusalKind::kOutOfMemory, "out of memory");
  r.info = png_create_info_struct(r.png);
  if (r.info == nullptr) {
    release(r);
    return refuse(intake, RefusalKind::kOutOfMemory, "out of memory");
  }
  png_set_user_limits(r.png, kMaxImageSide, kMaxImageSide);
  if (setjmp(png_jmpbuf(r.png))) {
    release(r);
    release_image(out);
    // A refusal recorded on the way (a truncation) is the more precise one.
    return refuse(intake, RefusalKind::kMalformed, "damaged PNG data (%s)", r.error);
  }
  png_set_read_fn(r.png, &r, on_png_read);
  const int result = decode(r);
  release(r);
  if (result != 0) release_image(out);
  return result;
}

}  // namespace testing_support
