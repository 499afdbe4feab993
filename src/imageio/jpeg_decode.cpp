// JPEG through libjpeg-turbo. The library's fatal errors jump back here
// instead of ending the process, its warnings (a corrupt stream that it
// would otherwise patch up) refuse the file, the size in the header is
// checked before any pixel is allocated, and a file of more scans than any
// writer makes (progressive files have about 10) is refused as soon as its
// scan count passes the limit, as djpeg's -maxscans does: each scan costs a
// pass over the whole image. Gray, YCbCr and RGB files become RGB; CMYK and
// YCCK files (from print work) are taken as the library gives CMYK, with
// the inverted inks that Adobe's writers store (every common writer does),
// and each channel is its ink times the black one, rounded (red =
// C * K / 255 of the stored values), as djpeg turns them into RGB.

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
// jpeglib.h first: jerror.h uses its types.
#include <jerror.h>

#include "imageio/image_decoders.h"
#include "imageio/image_limits.h"

namespace {

// The library's working memory for one image; progressive files of a sane
// size need far less.
constexpr long kMaxDecoderMemory = 64L << 20;

// A photograph read for dravik-fit (within kPhotoLimits): a progressive
// file keeps every coefficient until its last scan, about 3 bytes a pixel
// for 4:2:0 sampling, 6 for 4:4:4, which no reduced scale saves.
constexpr long kMaxPhotoDecoderMemory = 448L << 20;

// The most scans a file may have.
constexpr int kMaxScans = 100;

struct JpegError {
  jpeg_error_mgr base;
  jmp_buf back;
  bool too_many_scans;
  bool ended_early;  // the data ran out before the image did
};

struct ScanCount {
  jpeg_progress_mgr base;
  JpegError *error;
};

[[noreturn]] void jump_back(j_common_ptr info) {
  JpegError *error = reinterpret_cast<JpegError *>(info->err);
  longjmp(error->back, 1);
}

// A warning means the data is damaged (libjpeg fills in what is missing):
// treated like an error, so that only complete images are accepted.
void refuse_warnings(j_common_ptr info, int level) {
  if (level >= 0) return;
  if (info->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<JpegError *>(info->err)->ended_early = true;
  jump_back(info);
}

void say_nothing(j_common_ptr) {}

// Called as the library reads: past kMaxScans scans, decoding stops.
void count_scans(j_common_ptr info) {
  j_decompress_ptr d = reinterpret_cast<j_decompress_ptr>(info);
  if (d->input_scan_number <= kMaxScans) return;
  ScanCount *count = reinterpret_cast<ScanCount *>(info->progress);
  count->error->too_many_scans = true;
  jump_back(info);
}

// The orientation an Exif block (APP1, "Exif\0\0" and a TIFF header) gives
// in its first directory's tag 0x0112, 1 (as stored) when it gives none.
int exif_orientation(const jpeg_decompress_struct &info) {
  for (jpeg_saved_marker_ptr m = info.marker_list; m != nullptr; m = m->next) {
    if (m->marker != JPEG_APP0 + 1 || m->data_length < 14 || std::memcmp(m->data, "Exif\0\0", 6) != 0) continue;
    const uint8_t *t = m->data + 6;
    const size_t n = m->data_length - 6;
    const bool little = t[0] == 'I' && t[1] == 'I';
    if (!little && !(t[0] == 'M' && t[1] == 'M')) continue;
    auto u16 = [&](size_t at) -> unsigned { return little ? t[at] | t[at + 1] << 8 : t[at] << 8 | t[at + 1]; };
    auto u32 = [&](size_t at) -> size_t { return little ? u16(at) | size_t{u16(at + 2)} << 16 : size_t{u16(at)} << 16 | u16(at + 2); };
    const size_t ifd = u32(4);
    if (ifd > n || n - ifd < 2) continue;
    const unsigned entries = u16(ifd);
    for (unsigned i = 0; i < entries; ++i) {
      const size_t e = ifd + 2 + 12 * size_t{i};
      if (e > n || n - e < 12) break;
      if (u16(e) != 0x0112 || u16(e + 2) != 3) continue;  // a SHORT
      const unsigned v = u16(e + 8);
      return v >= 1 && v <= 8 ? static_cast<int>(v) : 1;
    }
  }
  return 1;
}

// The decoding itself, apart from every object with a destructor, since a
// longjmp must not cross one; each row goes to `sink`. With cover[0]
// above 0, the file is decoded at the smallest DCT scale (n/8, n from 1
// to 8) whose size is still at least cover[0] x cover[1]. Returns 0 or -1.
int decode_into(jpeg_decompress_struct &info, JpegError &error, jpeg_progress_mgr *progress, const uint8_t *data,
                size_t size, const PngRowSink &sink, int *cover, int *orientation,
                std::vector<uint8_t> &row, std::vector<uint32_t> &colours, ImageIntake *intake) {
  if (setjmp(error.back) != 0) {
    if (error.too_many_scans) {
      return refuse(intake, RefusalKind::kMalformed,
                    "more than %d scans (a progressive JPEG has about 10; save it again, or as a baseline JPEG)",
                    kMaxScans);
    }
    if (error.base.msg_code == JERR_OUT_OF_MEMORY) {
      return refuse(intake, RefusalKind::kOutOfMemory,
                    "decoding this JPEG needs more memory than is allowed (a progressive file this large does; save "
                    "it as a baseline JPEG)");
    }
    if (error.ended_early || error.base.msg_code == JERR_INPUT_EOF) {
      return refuse_truncated(intake, size, "in the JPEG data");
    }
    return refuse(intake, RefusalKind::kMalformed, "the JPEG data is damaged");
  }
  jpeg_create_decompress(&info);
  info.progress = progress;  // after the create, which clears the record
  const bool photo = intake != nullptr && intake->limits.max_pixels > kSkinImageLimits.max_pixels;
  info.mem->max_memory_to_use = photo ? kMaxPhotoDecoderMemory : kMaxDecoderMemory;
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  if (orientation != nullptr) jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    return refuse(intake, RefusalKind::kMalformed, "the JPEG holds no image");
  }
  if (check_claimed_size(intake, info.image_width, info.image_height) != 0) return -1;
  if (orientation != nullptr) {
    // The size to cover is the size shown; a quarter turn swaps its sides.
    *orientation = exif_orientation(info);
    if (*orientation >= 5) std::swap(cover[0], cover[1]);
  }
  const bool inks = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  if (!inks && info.jpeg_color_space != JCS_GRAYSCALE && info.jpeg_color_space != JCS_YCbCr &&
      info.jpeg_color_space != JCS_RGB) {
    return refuse(intake, RefusalKind::kVariantNotRead, "a JPEG of %d colour components in no known colour space",
                  info.num_components);
  }
  info.out_color_space = inks ? JCS_CMYK : JCS_RGB;
  info.dct_method = JDCT_ISLOW;  // the exact integer transform: the same pixels everywhere
  if (cover[0] > 0) {
    for (unsigned n = 1; n <= 8; ++n) {
      info.scale_num = n;
      info.scale_denom = 8;
      jpeg_calc_output_dimensions(&info);
      if (info.output_width >= static_cast<JDIMENSION>(cover[0]) && info.output_height >= static_cast<JDIMENSION>(cover[1])) {
        break;
      }
    }
  }
  jpeg_start_decompress(&info);
  const int components = inks ? 4 : 3;
  if (info.output_components != components) {
    return refuse(intake, RefusalKind::kVariantNotRead, "a JPEG of %d output components", info.output_components);
  }
  const int width = static_cast<int>(info.output_width);
  if (sink.start(sink.context, width, static_cast<int>(info.output_height)) != 0) return -1;
  row.resize(static_cast<size_t>(width) * static_cast<size_t>(components));
  colours.resize(static_cast<size_t>(width));
  while (info.output_scanline < info.output_height) {
    JSAMPROW rows[1] = {row.data()};
    const JDIMENSION y = info.output_scanline;
    if (jpeg_read_scanlines(&info, rows, 1) != 1) return -1;
    uint32_t *to = colours.data();
    if (!inks) {
      for (int x = 0; x < width; ++x) to[x] = make_rgb(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
    } else {
      for (int x = 0; x < width; ++x) {
        unsigned v[4];
        for (int c = 0; c < 4; ++c) v[c] = row[4 * x + c];
        to[x] = make_rgb((v[0] * v[3] + 127) / 255, (v[1] * v[3] + 127) / 255, (v[2] * v[3] + 127) / 255);
      }
    }
    if (sink.row(sink.context, static_cast<int>(y), to) != 0) return -1;
  }
  jpeg_finish_decompress(&info);
  return 0;
}

// A sink that keeps the rows in an image.
int start_image(void *context, int width, int height) {
  return allocate_image(*static_cast<PixelImage *>(context), width, height);
}
int keep_row(void *context, int y, const uint32_t *pixels) {
  PixelImage &image = *static_cast<PixelImage *>(context);
  std::memcpy(image.row(y), pixels, sizeof(uint32_t) * static_cast<size_t>(image.width));
  return 0;
}

int decode_with(const uint8_t *data, size_t size, const PngRowSink &sink, int cover_w, int cover_h, int *orientation,
                ImageIntake *intake) {
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF) {
    return refuse(intake, RefusalKind::kMalformed, "no JPEG start-of-image mark");
  }
  jpeg_decompress_struct info{};
  JpegError error{};
  info.err = jpeg_std_error(&error.base);
  error.base.error_exit = jump_back;
  error.base.emit_message = refuse_warnings;
  error.base.output_message = say_nothing;
  error.too_many_scans = false;
  error.ended_early = false;
  ScanCount count{};
  count.base.progress_monitor = count_scans;
  count.error = &error;
  std::vector<uint8_t> row;
  std::vector<uint32_t> colours;
  int cover[2] = {cover_w, cover_h};  // in the caller's frame, which the longjmp leaves alone
  const int result = decode_into(info, error, &count.base, data, size, sink, cover, orientation, row, colours, intake);
  jpeg_destroy_decompress(&info);
  return result;
}

}  // namespace

int decode_jpeg_rows(const uint8_t *data, size_t size, int cover_w, int cover_h, const PngRowSink &sink,
                     int *orientation, ImageIntake *intake) {
  return decode_with(data, size, sink, cover_w, cover_h, orientation, intake);
}

int decode_jpeg(const uint8_t *data, size_t size, PixelImage &out, ImageIntake *intake) {
  release_image(out);
  PngRowSink sink;
  sink.context = &out;
  sink.start = start_image;
  sink.row = keep_row;
  const int result = decode_with(data, size, sink, 0, 0, nullptr, intake);
  if (result != 0) {
    // Only a sink that could not allocate stops without a reason.
    refuse(intake, RefusalKind::kOutOfMemory, "not enough memory for the image");
    release_image(out);
  }
  return result;
}
