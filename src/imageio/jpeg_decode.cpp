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

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "imageio/image_decoders.h"
#include "imageio/image_limits.h"

namespace {

// The library's working memory for one image; progressive files of a sane
// size need far less.
constexpr long kMaxDecoderMemory = 64L << 20;

// The most scans a file may have.
constexpr int kMaxScans = 100;

struct JpegError {
  jpeg_error_mgr base;
  jmp_buf back;
  bool too_many_scans;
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
  if (level < 0) jump_back(info);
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

// The decoding itself, apart from every object with a destructor, since a
// longjmp must not cross one. Returns 0 or -1.
int decode_into(jpeg_decompress_struct &info, JpegError &error, jpeg_progress_mgr *progress, const uint8_t *data,
                size_t size, PixelImage &out, std::vector<uint8_t> &row, ImageIntake *intake) {
  if (setjmp(error.back) != 0) {
    if (error.too_many_scans) {
      return refuse(intake, RefusalKind::kMalformed,
                    "more than %d scans (a progressive JPEG has about 10; save it again, or as a baseline JPEG)",
                    kMaxScans);
    }
    return refuse(intake, RefusalKind::kMalformed, "the JPEG data is damaged");
  }
  jpeg_create_decompress(&info);
  info.progress = progress;  // after the create, which clears the record
  info.mem->max_memory_to_use = kMaxDecoderMemory;
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    return refuse(intake, RefusalKind::kMalformed, "the JPEG holds no image");
  }
  if (check_claimed_size(intake, info.image_width, info.image_height) != 0) return -1;
  const bool inks = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  if (!inks && info.jpeg_color_space != JCS_GRAYSCALE && info.jpeg_color_space != JCS_YCbCr &&
      info.jpeg_color_space != JCS_RGB) {
    return refuse(intake, RefusalKind::kVariantNotRead, "a JPEG of %d colour components in no known colour space",
                  info.num_components);
  }
  info.out_color_space = inks ? JCS_CMYK : JCS_RGB;
  info.dct_method = JDCT_ISLOW;  // the exact integer transform: the same pixels everywhere
  jpeg_start_decompress(&info);
  const int components = inks ? 4 : 3;
  if (info.output_components != components) {
    return refuse(intake, RefusalKind::kVariantNotRead, "a JPEG of %d output components", info.output_components);
  }
  const int width = static_cast<int>(info.output_width);
  if (create_image(out, width, static_cast<int>(info.output_height)) != 0) {
    return refuse(intake, RefusalKind::kOutOfMemory, "not enough memory for the image");
  }
  row.resize(static_cast<size_t>(width) * static_cast<size_t>(components));
  while (info.output_scanline < info.output_height) {
    JSAMPROW rows[1] = {row.data()};
    const JDIMENSION y = info.output_scanline;
    if (jpeg_read_scanlines(&info, rows, 1) != 1) return -1;
    uint32_t *to = out.row(static_cast<int>(y));
    if (!inks) {
      for (int x = 0; x < width; ++x) to[x] = make_rgb(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
      continue;
    }
    for (int x = 0; x < width; ++x) {
      unsigned v[4];
      for (int c = 0; c < 4; ++c) v[c] = row[4 * x + c];
      to[x] = make_rgb((v[0] * v[3] + 127) / 255, (v[1] * v[3] + 127) / 255, (v[2] * v[3] + 127) / 255);
    }
  }
  jpeg_finish_decompress(&info);
  return 0;
}

}  // namespace

int decode_jpeg(const uint8_t *data, size_t size, PixelImage &out, ImageIntake *intake) {
  release_image(out);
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
  ScanCount count{};
  count.base.progress_monitor = count_scans;
  count.error = &error;
  std::vector<uint8_t> row;
  const int result = decode_into(info, error, &count.base, data, size, out, row, intake);
  jpeg_destroy_decompress(&info);
  if (result != 0) release_image(out);
  return result;
}
