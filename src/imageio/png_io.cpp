/*
 * Turns PNG data into Allegro 32-bit bitmaps through libpng and encodes such bitmaps as RGB PNG
 * bytes. Both readers fill in the source in a PngRead and hand it to read_png, which creates the
 * libpng structs, sets the error jump, runs decode and releases everything but the finished
 * bitmap. Libpng failures jump back to the setjmp in read_png or encode_png_rgb, so whatever needs
 * freeing must be reachable from there. The encoder appends its output to the caller's vector
 * through a write callback.
 */
#include "imageio/png_io.h"

#include <allegro.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "imageio/byte_reader.h"
#include "imageio/image_guard.h"

namespace {

// Images larger than this are not skins; refusing them early keeps a
// hostile header from asking for gigabytes.
constexpr png_uint_32 kMaxSide = 4096;

void on_png_warning(png_structp, png_const_charp) {}

// Libpng requires that an error handler never returns; the jump lands in the setjmp of whichever
// function owns this png struct.
void on_png_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// State that must survive a longjmp out of libpng lives here, not in locals.
struct PngRead {
  // Owned once set: release closes it. The memory source below is only borrowed and has to outlive
  // the read.
  FILE *file = nullptr;
  const uint8_t *data = nullptr;  // the file in memory, when not read from `file`
  size_t size = 0;
  size_t pos = 0;
  png_structp png = nullptr;
  png_infop info = nullptr;
  png_bytep pixels = nullptr;
  png_bytepp rows = nullptr;
  BITMAP *bitmap = nullptr;
};

void release(PngRead &r, bool keep_bitmap) {
  if (r.png != nullptr) png_destroy_read_struct(&r.png, r.info != nullptr ? &r.info : nullptr, nullptr);
  std::free(r.rows);
  std::free(r.pixels);
  if (r.file != nullptr) std::fclose(r.file);
  if (!keep_bitmap && r.bitmap != nullptr) destroy_bitmap(r.bitmap);
  r = PngRead();
}

// Decodes the open PNG of `r` into r.bitmap. Returns 0 or -1; libpng errors
// arrive by longjmp to the caller's setjmp.
int decode(PngRead &r) {
  png_read_info(r.png, r.info);
  png_uint_32 width = 0, height = 0;
  int bit_depth = 0, color_type = 0;
  png_get_IHDR(r.png, r.info, &width, &height, &bit_depth, &color_type, nullptr, nullptr, nullptr);
  if (!image_size_is_sane(width, height)) return -1;

  png_colorp palette = nullptr;
  int palette_size = 0;
  if (color_type == PNG_COLOR_TYPE_PALETTE) {
    // The palette pointer refers to storage held by r.info, so it stays usable until release
    // destroys that struct.
    if (png_get_PLTE(r.png, r.info, &palette, &palette_size) == 0 || palette_size <= 0) return -1;
    png_set_packing(r.png);  // one index per byte
  } else {
    // Gray samples are scaled to the full range, so a 2-bit sample of 2 becomes 170. Palette
    // indices must not be scaled, which is why the branch above only unpacks them.
    png_set_expand_gray_1_2_4_to_8(r.png);  // gray only; no tRNS expansion
  }
  png_set_strip_16(r.png);
  png_set_interlace_handling(r.png);
  // The transformations have to be requested before this call; afterwards the channel count and
  // row size describe the converted 8-bit rows, not those stored in the file.
  png_read_update_info(r.png, r.info);

  const int channels = png_get_channels(r.png, r.info);
  const size_t row_bytes = png_get_rowbytes(r.png, r.info);
  if (row_bytes < static_cast<size_t>(width) * static_cast<size_t>(channels)) return -1;
  r.pixels = static_cast<png_bytep>(std::malloc(row_bytes * height));
  r.rows = static_cast<png_bytepp>(std::malloc(sizeof(png_bytep) * height));
  if (r.pixels == nullptr || r.rows == nullptr) return -1;
  for (png_uint_32 y = 0; y < height; ++y) r.rows[y] = r.pixels + row_bytes * y;
  png_read_image(r.png, r.rows);
  png_read_end(r.png, nullptr);

  r.bitmap = create_bitmap_ex(32, static_cast<int>(width), static_cast<int>(height));
  if (r.bitmap == nullptr) return -1;
  // Taken from the file's own colour type, so a transparency chunk alone does not count and alpha
  // stays 0.
  const bool has_alpha = (color_type & PNG_COLOR_MASK_ALPHA) != 0;
  for (png_uint_32 y = 0; y < height; ++y) {
    const png_bytep src = r.rows[y];
    uint32_t *dst = reinterpret_cast<uint32_t *>(r.bitmap->line[y]);
    for (png_uint_32 x = 0; x < width; ++x) {
      int red, green, blue, alpha = 0;
      if (color_type == PNG_COLOR_TYPE_PALETTE) {
        const int index = src[x];
        // A 4-bit image with 10 palette entries can still hold index 12; one such pixel fails the
        // whole picture, and read_png then destroys the partly filled bitmap.
        if (index >= palette_size) return -1;
        red = palette[index].red;
        green = palette[index].green;
        blue = palette[index].blue;
      } else if (channels <= 2) {
        red = green = blue = src[x * channels];
        if (has_alpha) alpha = src[x * channels + 1];
      } else {
        red = src[x * channels];
        green = src[x * channels + 1];
        blue = src[x * channels + 2];
        if (has_alpha) alpha = src[x * channels + 3];
      }
      dst[x] = static_cast<uint32_t>(makeacol32(red, green, blue, alpha));
    }
  }
  return 0;
}

void on_png_read(png_structp png, png_bytep out, png_size_t length) {
  auto *r = static_cast<PngRead *>(png_get_io_ptr(png));
  // pos never exceeds size, so the subtraction cannot wrap. png_error does not return, so the copy
  // runs only when enough bytes remain.
  if (length > r->size - r->pos) png_error(png, "truncated");
  std::memcpy(out, r->data + r->pos, length);
  r->pos += length;
}

// Reads a PNG from `r.file` or from memory; the caller sets up the source.
BITMAP *read_png(PngRead &r, bool from_memory) {
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
  if (r.png == nullptr) {
    release(r, false);
    return nullptr;
  }
  r.info = png_create_info_struct(r.png);
  if (r.info == nullptr) {
    release(r, false);
    return nullptr;
  }
  png_set_user_limits(r.png, kMaxSide, kMaxSide);
  // Errors raised from here on, in decode or the read callback, come back as a nonzero return. The
  // caller owns r, so its pointers are still there to release.
  if (setjmp(png_jmpbuf(r.png))) {
    release(r, false);
    return nullptr;
  }
  if (from_memory) {
    png_set_read_fn(r.png, &r, on_png_read);
  } else {
    png_init_io(r.png, r.file);
  }
  if (decode(r) != 0) {
    release(r, false);
    return nullptr;
  }
  BITMAP *result = r.bitmap;
  release(r, true);
  return result;
}

struct PngWrite {
  std::vector<uint8_t> *out;
};

void on_png_write(png_structp png, png_bytep data, png_size_t length) {
  auto *w = static_cast<PngWrite *>(png_get_io_ptr(png));
  w->out->insert(w->out->end(), data, data + length);
}

void on_png_flush(png_structp) {}

}  // namespace

BITMAP *load_png_bitmap(const char *path, RGB *palette) {
  (void)palette;  // always a true-colour result
  PngRead r;
  r.file = std::fopen(path, "rb");
  if (r.file == nullptr) return nullptr;
  return read_png(r, false);
}

BITMAP *decode_png_bytes(const uint8_t *data, size_t size) {
  // The signature and the header's size are checked before libpng is
  // involved: the first chunk must be a 13-byte IHDR.
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // 33 bytes are the signature (8), chunk length (4), type (4), IHDR data (13) and checksum (4).
  // The size test comes first so that the later reads, up to offset 23, stay inside the data.
  if (size < 33 || std::memcmp(data, kSignature, 8) != 0 || be32(data + 8) != 13 ||
      std::memcmp(data + 12, "IHDR", 4) != 0 || !image_size_is_sane(be32(data + 16), be32(data + 20))) {
    return nullptr;
  }
  PngRead r;
  r.data = data;
  r.size = size;
  return read_png(r, true);
}

void register_png_format() { register_bitmap_file_type("png", load_png_bitmap, nullptr); }

int encode_png_rgb(BITMAP *bitmap, std::vector<uint8_t> &out) {
  out.clear();
  if (bitmap == nullptr || bitmap->w <= 0 || bitmap->h <= 0) return -1;
  const int width = bitmap->w, height = bitmap->h;
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  PngWrite w{&out};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
  if (png == nullptr) return -1;
  png_infop info = png_create_info_struct(png);
  // Both failures share one cleanup. png and info are set before setjmp and not changed until the
  // final destroy, so they keep their values after a jump; clearing out discards a partly written
  // PNG.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    out.clear();
    return -1;
  }
  png_set_write_fn(png, &w, on_png_write, on_png_flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int c = getpixel(bitmap, x, y);
      row[x * 3] = static_cast<uint8_t>(getr32(c));
      row[x * 3 + 1] = static_cast<uint8_t>(getg32(c));
      row[x * 3 + 2] = static_cast<uint8_t>(getb32(c));
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return 0;
}
