/*
 * Turns an image path into a new 32-bit bitmap that the caller owns, or null. load_checked_image
 * takes the format from the extension, reads the whole file into memory and passes those bytes to
 * one decoder, so no later step opens the path again. load_with_allegro runs an Allegro loader
 * over such a buffer through the stream callbacks. g_last is shared by every load without a lock,
 * so loads must not overlap.
 */
#include "imageio/image_guard.h"

#include <allegro.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "driver/skin_build.h"
#include "imageio/byte_reader.h"
#include "imageio/image_decoders.h"
#include "imageio/png_io.h"

namespace {

struct FormatName {
  const char *extension;
  ImageFormat format;
};

const FormatName kFormats[] = {
    {"bmp", ImageFormat::kBmp}, {"lbm", ImageFormat::kLbm}, {"pcx", ImageFormat::kPcx},
    {"tga", ImageFormat::kTga}, {"png", ImageFormat::kPng},
};

// A read-only PACKFILE over a buffer: Allegro's loaders read the checked
// bytes from memory instead of opening the file again by name.
struct MemoryStream {
  const uint8_t *data;
  size_t size;
  // Stays between 0 and size: reads and seeks stop at size, ungetc at 0. The subtraction size -
  // pos below relies on this, as it would wrap otherwise.
  size_t pos;
};

// Nothing to free: the stream is a local of load_with_allegro and the bytes belong to its caller.
int stream_close(void *) { return 0; }
int stream_getc(void *user) {
  auto *s = static_cast<MemoryStream *>(user);
  return s->pos < s->size ? s->data[s->pos++] : EOF;
}
// Steps back instead of storing c, since the buffer is const; the next read gives the byte that
// stands there.
int stream_ungetc(int c, void *user) {
  auto *s = static_cast<MemoryStream *>(user);
  if (s->pos > 0) --s->pos;
  return c;
}
long stream_read(void *p, long n, void *user) {
  auto *s = static_cast<MemoryStream *>(user);
  // Must come before the cast, which would turn -1 into a huge count.
  if (n <= 0) return 0;
  size_t count = static_cast<size_t>(n);
  // With size 10 and pos 8, a request for 4 bytes copies 2 and returns 2.
  if (count > s->size - s->pos) count = s->size - s->pos;
  std::memcpy(p, s->data + s->pos, count);
  s->pos += count;
  return static_cast<long>(count);
}
int stream_putc(int, void *) { return EOF; }
long stream_write(const void *, long, void *) { return 0; }
// The offset counts from pos and goes forward only. With size 10 and pos 8, 2 is accepted and
// lands at the end; 3 is refused and pos stays.
int stream_seek(void *user, int offset) {
  auto *s = static_cast<MemoryStream *>(user);
  if (offset < 0 || static_cast<size_t>(offset) > s->size - s->pos) return -1;
  s->pos += static_cast<size_t>(offset);
  return 0;
}
int stream_eof(void *user) {
  auto *s = static_cast<MemoryStream *>(user);
  return s->pos >= s->size;
}
int stream_error(void *) { return 0; }

const PACKFILE_VTABLE kMemoryVtable = {stream_close, stream_getc,  stream_ungetc, stream_read, stream_putc,
                                       stream_write, stream_seek, stream_eof,    stream_error};

// Takes over the bitmap: it is either returned as it is or destroyed, even when the new one cannot
// be allocated and null comes back.
BITMAP *to_32_bit(BITMAP *bitmap) {
  if (bitmap == nullptr || bitmap_color_depth(bitmap) == 32) return bitmap;
  BITMAP *converted = create_bitmap_ex(32, bitmap->w, bitmap->h);
  if (converted != nullptr) blit(bitmap, converted, 0, 0, 0, 0, bitmap->w, bitmap->h);
  destroy_bitmap(bitmap);
  return converted;
}

}  // namespace

BITMAP *load_with_allegro(PackfileLoader loader, const uint8_t *data, size_t size) {
  MemoryStream stream{data, size, 0};
  // The PACKFILE keeps a pointer to the local stream, so it has to be closed before this function
  // returns.
  PACKFILE *file = pack_fopen_vtable(&kMemoryVtable, &stream);
  if (file == nullptr) return nullptr;
  PALETTE palette;
  std::memset(palette, 0, sizeof palette);
  BITMAP *bitmap = loader(file, palette);
  pack_fclose(file);
  return to_32_bit(bitmap);
}

// Destroys `indexed` whether or not the expansion succeeds; the palette stays the caller's.
BITMAP *expand_indexed(BITMAP *indexed, const RGB *palette) {
  if (indexed == nullptr) return nullptr;
  BITMAP *full = create_bitmap_ex(32, indexed->w, indexed->h);
  if (full != nullptr) {
    // The conversion Allegro's loaders apply to an 8-bit image.
    select_palette(palette);
    // The blit looks up 8-bit pixels in the selected palette, so it must stand between the select
    // and the unselect, which restores the previous one.
    blit(indexed, full, 0, 0, 0, 0, indexed->w, indexed->h);
    unselect_palette();
  }
  destroy_bitmap(indexed);
  return full;
}

ImageFormat image_format_for_path(const char *path) {
  // The extension is what follows the last '.' of the last path component.
  const char *end = path + std::strlen(path);
  const char *p = end;
  while (p > path && p[-1] != '.' && p[-1] != '/') --p;
  // "a.b/pic" stops at the slash and has no extension; "a.b/pic.BMP" leaves p at "BMP".
  if (p == path || p[-1] != '.') return ImageFormat::kNone;
  for (const FormatName &f : kFormats) {
    if (strcasecmp(p, f.extension) == 0) return f.format;
  }
  return ImageFormat::kNone;
}

bool image_size_is_sane(uint64_t width, uint64_t height) {
  // The sides are tested first, so the product cannot overflow. 4096x1024 is exactly the pixel cap
  // and passes; 4096x1025 fails.
  return width >= 1 && height >= 1 && width <= kMaxImageSide && height <= kMaxImageSide &&
         width * height <= kMaxImagePixels;
}

int read_image_file(const char *path, std::vector<uint8_t> &bytes) {
  bytes.clear();
  // O_NONBLOCK: opening a FIFO without a writer would otherwise wait forever.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<uint64_t>(st.st_size) > kMaxImageFileBytes) {
    close(fd);
    return -1;
  }
  const size_t size = static_cast<size_t>(st.st_size);
  bytes.resize(size);
  size_t done = 0;
  // read may return less than asked, so it is repeated until the size fstat gave is reached; bytes
  // appended meanwhile are ignored.
  while (done < size) {
    const ssize_t n = read(fd, bytes.data() + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // an error, or the file shrank while being read
    done += static_cast<size_t>(n);
  }
  close(fd);
  if (done != size) {
    bytes.clear();
    return -1;
  }
  return 0;
}

BITMAP *decode_image(ImageFormat format, const uint8_t *data, size_t size) {
  switch (format) {
    case ImageFormat::kBmp:
      return decode_bmp(data, size);
    case ImageFormat::kLbm:
      return decode_lbm(data, size);
    case ImageFormat::kPcx:
      return decode_pcx(data, size);
    case ImageFormat::kTga:
      return decode_tga(data, size);
    case ImageFormat::kPng:
      return to_32_bit(decode_png_bytes(data, size));
    case ImageFormat::kNone:
      break;
  }
  return nullptr;
}

namespace {

// The last image decoded, by content. A blank line after an image key loads
// the same file again; a description of many such lines then costs a copy
// a line instead of a decode. Only skin-sized images are kept.
struct LastImage {
  ImageFormat format = ImageFormat::kNone;
  std::vector<uint8_t> bytes;
  // Owned here and null until a first image is kept; format and bytes describe it, so the three
  // change together.
  BITMAP *bitmap = nullptr;
};
LastImage g_last;

BITMAP *copy_of(BITMAP *bitmap) {
  BITMAP *copy = create_bitmap_ex(32, bitmap->w, bitmap->h);
  if (copy != nullptr) blit(bitmap, copy, 0, 0, 0, 0, bitmap->w, bitmap->h);
  return copy;
}

}  // namespace

BITMAP *load_checked_image(const char *path) {
  const ImageFormat format = image_format_for_path(path);
  if (format == ImageFormat::kNone) return nullptr;
  std::vector<uint8_t> bytes;
  if (read_image_file(path, bytes) != 0) return nullptr;
  // The format is compared too, because the same bytes under another extension go to another
  // decoder. The caller gets a copy, so it may destroy or draw on it without touching the cache.
  if (g_last.bitmap != nullptr && g_last.format == format && g_last.bytes == bytes) return copy_of(g_last.bitmap);
  BITMAP *bitmap = decode_image(format, bytes.data(), bytes.size());
  if (bitmap == nullptr || bitmap->w > kScreenW || bitmap->h > kScreenH) return bitmap;
  // Copied before the old entry is destroyed: if this fails, the cache stays whole and the caller
  // still gets its bitmap.
  BITMAP *kept = copy_of(bitmap);
  if (kept != nullptr) {
    if (g_last.bitmap != nullptr) destroy_bitmap(g_last.bitmap);
    g_last.format = format;
    g_last.bytes.swap(bytes);
    g_last.bitmap = kept;
  }
  return bitmap;
}
