// Checked intake of untrusted image files: the extension selects the
// format, the file is read whole through one non-blocking descriptor, and
// the bytes go to that format's decoder. The bytes of the last file are
// kept, and a skin-sized image whose bytes come again is kept with them, so
// that loading the same content over and over costs a copy, not a decode.

#include "imageio/image_intake.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/skin_build.h"
#include "imageio/image_decoders.h"

namespace {

struct FormatName {
  const char *extension;
  ImageFormat format;
};

const FormatName kFormats[] = {
    {"bmp", ImageFormat::kBmp}, {"lbm", ImageFormat::kLbm}, {"pcx", ImageFormat::kPcx},
    {"tga", ImageFormat::kTga}, {"png", ImageFormat::kPng}, {"jpg", ImageFormat::kJpeg}, {"jpeg", ImageFormat::kJpeg},
};

// The last image decoded, by content. A blank line after an image key loads
// the same file again; a description of many such lines then costs a copy
// a line instead of a decode. Only skin-sized images are kept, and the
// image is freed with the program like any other PixelImage.
struct LastImage {
  ImageFormat format = ImageFormat::kNone;
  std::vector<uint8_t> bytes;
  PixelImage image;
};
LastImage g_last;

}  // namespace

ImageFormat image_format_for_path(const char *path) {
  // The extension is what follows the last '.' of the last path component.
  const char *end = path + std::strlen(path);
  const char *p = end;
  while (p > path && p[-1] != '.' && p[-1] != '/') --p;
  if (p == path || p[-1] != '.') return ImageFormat::kNone;
  for (const FormatName &f : kFormats) {
    if (strcasecmp(p, f.extension) == 0) return f.format;
  }
  return ImageFormat::kNone;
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

int decode_image(ImageFormat format, const uint8_t *data, size_t size, PixelImage &out) {
  switch (format) {
    case ImageFormat::kBmp:
      return decode_bmp(data, size, out);
    case ImageFormat::kLbm:
      return decode_lbm(data, size, out);
    case ImageFormat::kPcx:
      return decode_pcx(data, size, out);
    case ImageFormat::kTga:
      return decode_tga(data, size, out);
    case ImageFormat::kPng:
      return decode_png(data, size, out);
    case ImageFormat::kJpeg:
      return decode_jpeg(data, size, out);
    case ImageFormat::kNone:
      break;
  }
  release_image(out);
  return -1;
}

int load_checked_image(const char *path, PixelImage &out, ImageIntake *intake) {
  if (intake != nullptr) *intake = ImageIntake();
  release_image(out);
  const ImageFormat format = image_format_for_path(path);
  if (format == ImageFormat::kNone) return -1;
  std::vector<uint8_t> bytes;
  if (read_image_file(path, bytes) != 0) return -1;
  const bool repeat = g_last.format == format && g_last.bytes == bytes;
  if (repeat && !g_last.image.empty()) return copy_image(g_last.image, out);
  if (decode_image(format, bytes.data(), bytes.size(), out) != 0) return -1;
  // The image is kept only once its bytes come a second time, so that a
  // file loaded once costs no copy. When the copy fails the cache is simply
  // empty (copy_image leaves its target empty); the image itself is good.
  if (repeat && out.width <= kScreenW && out.height <= kScreenH) copy_image(out, g_last.image);
  if (!repeat) {
    release_image(g_last.image);
    g_last.format = format;
    g_last.bytes.swap(bytes);
  }
  return 0;
}
