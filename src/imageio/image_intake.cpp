// Checked intake of untrusted image files: the extension selects the
// format, the file is read whole through one non-blocking descriptor, the
// content is checked against the signatures of common formats (so that a
// JPEG saved as .png is named as one), and the bytes go to that format's
// decoder. Every refusal leaves its reason in the ImageIntake. A cache that
// a run owns remembers what each file gave, so that a description naming
// the same files over and over decodes each of them once.

#include "imageio/image_intake.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "core/skin_build.h"
#include "imageio/image_decoders.h"

namespace {

// How much of a file over the cap is read for its header's size: the
// headers of every format read come first, after at most a few metadata
// blocks.
constexpr size_t kHeaderBytes = size_t{1} << 20;

struct FormatName {
  const char *extension;
  ImageFormat format;
};

// The first extension of a format is the one a file of it is told to take.
const FormatName kFormats[] = {
    {"png", ImageFormat::kPng}, {"bmp", ImageFormat::kBmp}, {"tga", ImageFormat::kTga}, {"pcx", ImageFormat::kPcx},
    {"lbm", ImageFormat::kLbm}, {"jpg", ImageFormat::kJpeg}, {"jpeg", ImageFormat::kJpeg}, {"gif", ImageFormat::kGif},
};

// ".png, .bmp, ...": every extension read, for the refusals that name them.
std::string extensions_read() {
  std::string list;
  for (const FormatName &f : kFormats) list += (list.empty() ? "." : ", .") + std::string(f.extension);
  return list;
}

// The first bytes of common image (and a few other) formats. `format` is
// the format read that the signature belongs to, kNone for formats not
// read. `at` is where `magic` stands; `also`, when set, must stand at 8
// (RIFF and ISO media files name their kind there). PCX has no signature
// of more than a byte, so its mark is checked with its version and
// encoding (see other_format).
struct Signature {
  const char *name;  // "this is <name> file"
  ImageFormat format;
  size_t at;
  const char *magic;
  size_t length;
  const char *also;
};

const Signature kSignatures[] = {
    {"a PNG", ImageFormat::kPng, 0, "\x89PNG\r\n\x1a\n", 8, nullptr},
    {"a JPEG", ImageFormat::kJpeg, 0, "\xFF\xD8\xFF", 3, nullptr},
    {"a GIF", ImageFormat::kGif, 0, "GIF8", 4, nullptr},
    {"a BMP", ImageFormat::kBmp, 0, "BM", 2, nullptr},
    {"a TIFF", ImageFormat::kNone, 0, "II*\0", 4, nullptr},
    {"a TIFF", ImageFormat::kNone, 0, "MM\0*", 4, nullptr},
    {"a WebP", ImageFormat::kNone, 0, "RIFF", 4, "WEBP"},
    {"an IFF ILBM", ImageFormat::kLbm, 0, "FORM", 4, "ILBM"},
    {"an IFF PBM", ImageFormat::kLbm, 0, "FORM", 4, "PBM "},
    {"a QOI", ImageFormat::kNone, 0, "qoif", 4, nullptr},
    {"a Photoshop", ImageFormat::kNone, 0, "8BPS", 4, nullptr},
    {"a GIMP XCF", ImageFormat::kNone, 0, "gimp xcf", 8, nullptr},
    {"a JPEG 2000", ImageFormat::kNone, 0, "\0\0\0\x0CjP  ", 8, nullptr},
    {"a JPEG XL", ImageFormat::kNone, 0, "\xFF\x0A", 2, nullptr},
    {"a JPEG XL", ImageFormat::kNone, 0, "\0\0\0\x0CJXL ", 8, nullptr},
    {"an AVIF", ImageFormat::kNone, 4, "ftypavi", 7, nullptr},
    {"a HEIF", ImageFormat::kNone, 4, "ftyphei", 7, nullptr},
    {"a HEIF", ImageFormat::kNone, 4, "ftypmif1", 8, nullptr},
    {"a PDF", ImageFormat::kNone, 0, "%PDF", 4, nullptr},
    {"a ZIP", ImageFormat::kNone, 0, "PK\x03\x04", 4, nullptr},
};

// The signature `data` starts with, or nullptr.
const Signature *signature_of(const uint8_t *data, size_t size) {
  for (const Signature &s : kSignatures) {
    if (size < s.at + s.length || std::memcmp(data + s.at, s.magic, s.length) != 0) continue;
    if (s.also != nullptr && (size < 12 || std::memcmp(data + 8, s.also, 4) != 0)) continue;
    return &s;
  }
  return nullptr;
}

// The extension under which a format is read.
const char *extension_of(ImageFormat format) {
  for (const FormatName &f : kFormats) {
    if (f.format == format) return f.extension;
  }
  return nullptr;
}

// What to add to "this is a JPEG file" when the other format is one that is
// read: the name under which it would be.
std::string rename_hint(const uint8_t *data, size_t size) {
  const Signature *s = signature_of(data, size);
  const char *extension = s != nullptr ? extension_of(s->format) : nullptr;
  if (extension == nullptr) return "";
  return std::string("; named .") + extension + " it is read";
}

// The name of the other format whose signature `data` carries ("a JPEG"),
// or nullptr when it carries none or that of `format` itself. A PCX file
// is recognised by its mark, a known version and RLE encoding; netpbm's
// plain and raw formats by "P1" to "P7" and a white-space byte.
const char *other_format(ImageFormat format, const uint8_t *data, size_t size) {
  const Signature *s = signature_of(data, size);
  if (s != nullptr) return s->format == format ? nullptr : s->name;
  if (format != ImageFormat::kPcx && size >= 128 && data[0] == 0x0A && data[2] == 1 &&
      (data[1] == 0 || (data[1] >= 2 && data[1] <= 5)) && (data[3] == 1 || data[3] == 2 || data[3] == 4 || data[3] == 8)) {
    return "a PCX";
  }
  if (size >= 3 && data[0] == 'P' && data[1] >= '1' && data[1] <= '7' &&
      (data[2] == ' ' || data[2] == '\n' || data[2] == '\r' || data[2] == '\t')) {
    return "a netpbm (PNM)";
  }
  return nullptr;
}

}  // namespace

const char *signature_format_name(const uint8_t *data, size_t size) {
  const Signature *s = signature_of(data, size);
  return s != nullptr ? s->name : nullptr;
}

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

int read_image_file(const char *path, std::vector<uint8_t> &bytes, ImageIntake *intake) {
  bytes.clear();
  // O_NONBLOCK: opening a FIFO without a writer would otherwise wait forever.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return refuse(intake, RefusalKind::kNoSuchFile, "no such file");
    return refuse(intake, RefusalKind::kUnreadable, "the file cannot be opened (%s)", std::strerror(errno));
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const int error = errno;
    close(fd);
    return refuse(intake, RefusalKind::kUnreadable, "the file cannot be examined (%s)", std::strerror(error));
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    const char *what = S_ISDIR(st.st_mode) ? "a folder" : S_ISFIFO(st.st_mode) ? "a pipe"
                       : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device" : S_ISSOCK(st.st_mode) ? "a socket"
                                                                                                       : "not a file";
    return refuse(intake, RefusalKind::kNotRegularFile, "not a regular file (%s)", what);
  }
  const size_t cap = intake != nullptr ? intake->limits.max_file_bytes : kMaxImageFileBytes;
  if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > cap) {
    // A file too large to read whole may still say its size in its first
    // bytes, for a caller that wants other sizes (see load_checked_image).
    const bool head = intake != nullptr && intake->wanted != nullptr && st.st_size > 0;
    const size_t head_size = head ? std::min(static_cast<size_t>(st.st_size), kHeaderBytes) : 0;
    bytes.resize(head_size);
    size_t got = 0;
    while (got < head_size) {
      const ssize_t n = read(fd, bytes.data() + got, head_size - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    close(fd);
    return refuse(intake, RefusalKind::kTooLarge, "the file is %lld bytes, more than the %zu read",
                  static_cast<long long>(st.st_size), cap);
  }
  const size_t size = static_cast<size_t>(st.st_size);
  bytes.resize(size);
  size_t done = 0;
  int error = 0;
  while (done < size) {
    const ssize_t n = read(fd, bytes.data() + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;  // an error, or the file shrank while being read
    done += static_cast<size_t>(n);
  }
  close(fd);
  if (done != size) {
    bytes.clear();
    if (error != 0) return refuse(intake, RefusalKind::kUnreadable, "the file cannot be read (%s)", std::strerror(error));
    return refuse(intake, RefusalKind::kUnreadable, "the file shrank while it was read");
  }
  return 0;
}

int decode_image(ImageFormat format, const uint8_t *data, size_t size, PixelImage &out, ImageIntake *intake) {
  switch (format) {
    case ImageFormat::kBmp:
      return decode_bmp(data, size, out, intake);
    case ImageFormat::kLbm:
      return decode_lbm(data, size, out, intake);
    case ImageFormat::kPcx:
      return decode_pcx(data, size, out, intake);
    case ImageFormat::kTga:
      return decode_tga(data, size, out, intake);
    case ImageFormat::kPng:
      return decode_png(data, size, out, intake);
    case ImageFormat::kJpeg:
      return decode_jpeg(data, size, out, intake);
    case ImageFormat::kGif:
      return decode_gif(data, size, out, intake);
    case ImageFormat::kNone:
      break;
  }
  release_image(out);
  return refuse(intake, RefusalKind::kExtensionNotRead, "no format chosen");
}

namespace {

// An intake with the caller's requests (limits, wanted sizes) and no
// findings yet.
ImageIntake fresh_intake(const ImageIntake *from) {
  ImageIntake fresh;
  if (from != nullptr) {
    fresh.limits = from->limits;
    fresh.wanted = from->wanted;
    fresh.wanted_count = from->wanted_count;
    fresh.alpha_threshold = from->alpha_threshold;
  }
  return fresh;
}

// The extension-not-read refusal for `path`.
int refuse_extension(const char *path, ImageIntake *intake) {
  const char *end = path + std::strlen(path);
  const char *p = end;
  while (p > path && p[-1] != '.' && p[-1] != '/') --p;
  if (p == path || p[-1] != '.' || p == end) {
    return refuse(intake, RefusalKind::kExtensionNotRead, "the name has no extension (read: %s)",
                  extensions_read().c_str());
  }
  return refuse(intake, RefusalKind::kExtensionNotRead, "the extension .%s is not read (read: %s)", p,
                extensions_read().c_str());
}

// What a person can do about a decoder's refusal, added to its reason
// where the reason does not already say: a variant that is not read is
// saved again as PNG, a cut file fetched again, a damaged file or one whose
// pixels name missing palette entries saved again from the editor.
void add_advice(ImageIntake &intake) {
  if (intake.reason.find("save") != std::string::npos) return;
  switch (intake.refusal) {
    case RefusalKind::kVariantNotRead:
      intake.reason += "; save the picture again as PNG, which is always read";
      break;
    case RefusalKind::kTruncated:
      intake.reason += "; the file is incomplete: copy or download it again";
      break;
    case RefusalKind::kIndexPastPalette:
      intake.reason += "; save the picture again from your editor";
      break;
    case RefusalKind::kMalformed:
      intake.reason += "; the file is damaged or not what its name says: save the picture again from your editor";
      break;
    default:
      break;
  }
}

// Decodes `bytes` as `format`, naming another format whose signature they
// carry. TGA has no signature, so a TGA file is decoded first and another
// format named only when it is refused.
int decode_checked(ImageFormat format, const std::vector<uint8_t> &bytes, PixelImage &out, ImageIntake *intake) {
  if (bytes.empty()) {
    release_image(out);
    return refuse(intake, RefusalKind::kTruncated, "the file is empty (truncated at byte 0)");
  }
  const char *other = other_format(format, bytes.data(), bytes.size());
  if (other != nullptr && format != ImageFormat::kTga) {
    release_image(out);
    return refuse(intake, RefusalKind::kOtherFormat, "this is %s file%s", other,
                  rename_hint(bytes.data(), bytes.size()).c_str());
  }
  ImageIntake local = fresh_intake(intake);
  if (decode_image(format, bytes.data(), bytes.size(), out, &local) == 0) {
    if (intake != nullptr) *intake = local;
    return 0;
  }
  if (other != nullptr) {
    return refuse(intake, RefusalKind::kOtherFormat, "this is %s file%s", other,
                  rename_hint(bytes.data(), bytes.size()).c_str());
  }
  add_advice(local);
  if (intake != nullptr) *intake = local;
  return -1;
}

}  // namespace

int load_checked_image(const char *path, PixelImage &out, ImageIntake *intake) {
  if (intake != nullptr) *intake = fresh_intake(intake);
  release_image(out);
  const ImageFormat format = image_format_for_path(path);
  if (format == ImageFormat::kNone) {
    // A missing file is the more useful news, whatever its name.
    struct stat st;
    if (stat(path, &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
      return refuse(intake, RefusalKind::kNoSuchFile, "no such file");
    }
    return refuse_extension(path, intake);
  }
  std::vector<uint8_t> bytes;
  if (read_image_file(path, bytes, intake) != 0) {
    // A file over the cap whose header claims a size the caller does not
    // want gets that news, which is what the caller can act on.
    if (intake != nullptr && intake->refusal == RefusalKind::kTooLarge && !bytes.empty()) {
      ImageIntake head = fresh_intake(intake);
      PixelImage none;
      if (decode_checked(format, bytes, none, &head) != 0 && head.refusal == RefusalKind::kOtherSize) *intake = head;
    }
    return -1;
  }
  ImageIntake found = fresh_intake(intake);
  const int result = decode_checked(format, bytes, out, &found);
  if (intake != nullptr) *intake = found;
  return result;
}

namespace {

bool same_time(const struct timespec &a, const struct timespec &b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The same file, unchanged since it was read: device, inode, size and both
// times.
bool same_identity(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && same_time(a.st_mtim, b.st_mtim) &&
         same_time(a.st_ctim, b.st_ctim);
}

std::pair<uint64_t, uint64_t> file_key(const struct stat &st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// The first fully transparent pixel of `image`, row by row.
void find_transparent(const PixelImage &image, ImageFacts &facts) {
  for (int y = 0; y < image.height; ++y) {
    const uint32_t *row = image.row(y);
    for (int x = 0; x < image.width; ++x) {
      if (row[x] != kTransparentPixel) continue;
      facts.transparent_x = x;
      facts.transparent_y = y;
      return;
    }
  }
}

// Pixels are kept for this many of the most recently decoded skin-sized
// images; what the others gave is kept without them.
constexpr int kImagesKept = 3;

}  // namespace

int load_cached_image(ImageCache &cache, const char *path, ImageIntake &intake, ImageFacts &facts, PixelImage *out) {
  const ImageIntake asked = fresh_intake(&intake);
  intake = asked;
  facts = ImageFacts();
  if (out != nullptr) release_image(*out);
  const ImageFormat format = image_format_for_path(path);
  struct stat before {};
  bool cacheable = false, current = false;
  ImageCacheEntry *entry = nullptr;
  if (format != ImageFormat::kNone) {
    // A path met before is the file it named then: the run reads each
    // path once, and a line naming it again costs no system call.
    const auto named = cache.by_path.find(path);
    if (named != cache.by_path.end()) {
      entry = &cache.entries[named->second];
      before = entry->identity;
      cacheable = current = true;
    } else if (::stat(path, &before) == 0 && S_ISREG(before.st_mode)) {
      cacheable = true;
      const auto found = cache.by_file.find(file_key(before));
      if (found != cache.by_file.end()) entry = &cache.entries[found->second];
      // The file changed, or another extension names it: decoded again.
      current = entry != nullptr && entry->format == format && same_identity(entry->identity, before);
      if (current) cache.by_path[path] = static_cast<size_t>(entry - cache.entries.data());
    }
  }
  // What a load asks for that changes the pixels (the alpha threshold) must
  // be the same as when the entry was made.
  if (current && entry->intake.alpha_threshold != asked.alpha_threshold) current = false;
  if (current && entry->size_only) {
    // Only the header was read: its size is refused again unless this
    // call wants it, and then the file is decoded.
    ImageIntake probe = asked;
    if (check_claimed_size(&probe, entry->facts.width, entry->facts.height) != 0) {
      intake = probe;
      facts = entry->facts;
      facts.known = true;
      return -1;
    }
    current = false;
  }
  if (current && (out == nullptr || entry->result != 0 || !entry->image.empty())) {
    intake = entry->intake;
    intake.limits = asked.limits;
    intake.wanted = asked.wanted;
    intake.wanted_count = asked.wanted_count;
    facts = entry->facts;
    facts.known = true;
    if (entry->result != 0) return -1;
    // The same answer as decoding again: a size not wanted is not given.
    if (check_claimed_size(&intake, facts.width, facts.height) != 0) return -1;
    if (out == nullptr) return 0;
    *out = std::move(entry->image);  // taken: asked for again, they are decoded again
    return 0;
  }

  PixelImage image;
  const int result = load_checked_image(path, image, &intake);
  ++cache.decodes;
  if (result == 0) {
    facts.width = image.width;
    facts.height = image.height;
    if (intake.transparent_pixels > 0) find_transparent(image, facts);
  }
  // Remembered only when the file is still the one examined before it was
  // read. A file refused for a size this call did not want is remembered
  // by that size only (another key may want it).
  struct stat after;
  const bool size_refused = result != 0 && intake.refusal == RefusalKind::kOtherSize;
  if (size_refused) {
    facts.width = intake.header_width;
    facts.height = intake.header_height;
  }
  if (cacheable && ::stat(path, &after) == 0 && same_identity(before, after)) {
    if (entry == nullptr) {
      cache.by_file[file_key(before)] = cache.entries.size();
      cache.entries.emplace_back();
      entry = &cache.entries.back();
    }
    cache.by_path[path] = static_cast<size_t>(entry - cache.entries.data());
    entry->identity = before;
    entry->format = format;
    entry->result = result;
    entry->intake = intake;
    entry->intake.wanted = nullptr;  // the caller's, good for its call only
    entry->intake.wanted_count = 0;
    entry->facts = facts;
    entry->size_only = size_refused;
    release_image(entry->image);
    // The pixels are kept for a caller that asked only for the facts and
    // may come back for them.
    if (result == 0 && out == nullptr && image.width <= kScreenW && image.height <= kScreenH) {
      entry->kept = cache.decodes;
      entry->image = std::move(image);
      // Only the most recent few keep their pixels.
      int kept = 0;
      for (const ImageCacheEntry &e : cache.entries) kept += e.image.empty() ? 0 : 1;
      while (kept > kImagesKept) {
        ImageCacheEntry *oldest = nullptr;
        for (ImageCacheEntry &e : cache.entries) {
          if (!e.image.empty() && (oldest == nullptr || e.kept < oldest->kept)) oldest = &e;
        }
        release_image(oldest->image);
        --kept;
      }
    }
  }
  if (result != 0) return -1;
  if (out != nullptr) *out = std::move(image);
  return 0;
}

int settle_playfield_transparency(PixelImage &playfield) {
  if (playfield.empty() || playfield.at(0, 0) == kTransparentPixel) return 0;
  const uint32_t key = playfield.at(0, 0);
  const size_t count = static_cast<size_t>(playfield.width) * static_cast<size_t>(playfield.height);
  int changed = 0;
  for (size_t i = 0; i < count; ++i) {
    if (playfield.pixels[i] != kTransparentPixel) continue;
    playfield.pixels[i] = key;
    ++changed;
  }
  return changed;
}
