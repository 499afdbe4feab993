// GIF through giflib (Debian's libgif). Only the first frame is read, and
// only as far as its pixels: the rest of an animation is never decoded. The
// frame must cover the logical screen (a frame at an offset would leave
// pixels with no colour), its pixels must name entries of its colour map
// (the local one, else the global one), and its colours are taken as
// stored, 8 bits a channel. The graphic control extension before the frame
// may name a transparent index: its pixels are fully transparent, as the
// transparency rule (image_limits.h) makes every pixel of alpha 0.
// Interlaced frames are read in their four passes and put in their rows.

#include <cstring>
#include <vector>

#include "imageio/image_decoders.h"
#include "imageio/image_limits.h"

#ifdef DRAVIK_NO_GIFLIB

// A build without giflib (the studio's WebAssembly module) reads no GIF.
int decode_gif(const uint8_t *, size_t, PixelImage &out, ImageIntake *intake) {
  release_image(out);
  return refuse(intake, RefusalKind::kVariantNotRead,
                "GIF is not read in this build; save the picture as PNG, which every tool reads");
}

#else

#include <gif_lib.h>

namespace {

struct GifSource {
  const uint8_t *data;
  size_t size;
  size_t at;
  bool ran_out;  // giflib asked for bytes past the end
};

int read_bytes(GifFileType *gif, GifByteType *to, int length) {
  GifSource *source = static_cast<GifSource *>(gif->UserData);
  if (length < 0) return 0;
  size_t n = static_cast<size_t>(length);
  if (source->size - source->at < n) {
    n = source->size - source->at;
    source->ran_out = true;
  }
  for (size_t i = 0; i < n; ++i) to[i] = source->data[source->at + i];
  source->at += n;
  return static_cast<int>(n);
}

// The refusal for a giflib error: the end of the data when giflib ran out
// of it, else giflib's own words.
int refuse_gif(ImageIntake *intake, const GifSource &source, int error, const char *where) {
  if (source.ran_out || error == D_GIF_ERR_READ_FAILED || error == D_GIF_ERR_EOF_TOO_SOON) {
    return refuse_truncated(intake, source.size, where);
  }
  const char *text = GifErrorString(error);
  return refuse(intake, RefusalKind::kMalformed, "the GIF data is damaged %s (%s)", where,
                text != nullptr ? text : "unknown error");
}

// The first frame into `out`. `gif` is open; every giflib object it holds
// is freed by the caller's DGifCloseFile.
int read_first_frame(GifFileType *gif, GifSource &source, PixelImage &out, ImageIntake *intake) {
  if (check_claimed_size(intake, gif->SWidth, gif->SHeight) != 0) return -1;
  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType record;
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) return refuse_gif(intake, source, gif->Error, "before the first frame");
    if (record == TERMINATE_RECORD_TYPE) {
      return refuse(intake, RefusalKind::kMalformed, "the GIF ends before its first frame");
    }
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType *block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
        return refuse_gif(intake, source, gif->Error, "in an extension");
      }
      // The control block that comes last before the frame is the frame's.
      if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
        GraphicsControlBlock control;
        if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_ERROR) {
          return refuse(intake, RefusalKind::kMalformed, "a graphic control extension of %d bytes, not 4", block[0]);
        }
        transparent = control.TransparentColor;
      }
      while (block != nullptr) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
          return refuse_gif(intake, source, gif->Error, "in an extension");
        }
      }
      continue;
    }
    if (record == IMAGE_DESC_RECORD_TYPE) break;
    return refuse(intake, RefusalKind::kMalformed, "an unknown GIF record before the first frame");
  }
  if (DGifGetImageDesc(gif) == GIF_ERROR) return refuse_gif(intake, source, gif->Error, "in the first frame's header");
  const GifImageDesc &frame = gif->Image;
  if (frame.Left != 0 || frame.Top != 0 || frame.Width != gif->SWidth || frame.Height != gif->SHeight) {
    return refuse(intake, RefusalKind::kVariantNotRead,
                  "the first frame is %dx%d at %d,%d of a %dx%d screen (save the picture as one frame of its "
                  "whole size)",
                  frame.Width, frame.Height, frame.Left, frame.Top, gif->SWidth, gif->SHeight);
  }
  const ColorMapObject *map = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
  if (map == nullptr || map->ColorCount < 1) return refuse(intake, RefusalKind::kMalformed, "a GIF frame without a colour map");
  const int width = frame.Width, height = frame.Height;

  std::vector<GifPixelType> indices(static_cast<size_t>(width) * static_cast<size_t>(height));
  // Interlaced rows come in four passes: every 8th row from 0, every 8th
  // from 4, every 4th from 2, every 2nd from 1.
  const int starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
  const int passes = frame.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const int start = frame.Interlace ? starts[pass] : 0, step = frame.Interlace ? steps[pass] : 1;
    for (int y = start; y < height; y += step) {
      if (DGifGetLine(gif, indices.data() + static_cast<size_t>(y) * static_cast<size_t>(width), width) == GIF_ERROR) {
        return refuse_gif(intake, source, gif->Error, "in the first frame's pixels");
      }
    }
  }

  if (allocate_image(out, width, height) != 0) return refuse(intake, RefusalKind::kOutOfMemory, "out of memory");
  const size_t count = indices.size();
  for (size_t i = 0; i < count; ++i) {
    const int index = indices[i];
    if (index == transparent) {
      out.pixels[i] = make_rgba(0, 0, 0, 0);
      continue;
    }
    if (index >= map->ColorCount) {
      release_image(out);
      return refuse(intake, RefusalKind::kIndexPastPalette,
                    "pixel %d,%d names colour map entry %d of a colour map of %d entries",
                    static_cast<int>(i % static_cast<size_t>(width)), static_cast<int>(i / static_cast<size_t>(width)),
                    index, map->ColorCount);
    }
    const GifColorType &c = map->Colors[index];
    out.pixels[i] = make_rgba(c.Red, c.Green, c.Blue, 255);
  }
  if (transparent != NO_TRANSPARENT_COLOR) {
    settle_alpha(out, intake);
  } else {
    for (size_t i = 0; i < count; ++i) out.pixels[i] &= 0xFFFFFFu;
  }
  return 0;
}

}  // namespace

int decode_gif(const uint8_t *data, size_t size, PixelImage &out, ImageIntake *intake) {
  release_image(out);
  if (size < 6 || data[0] != 'G' || data[1] != 'I' || data[2] != 'F') {
    return refuse(intake, RefusalKind::kMalformed, "not a GIF file (no \"GIF\" signature)");
  }
  if (std::memcmp(data + 3, "87a", 3) != 0 && std::memcmp(data + 3, "89a", 3) != 0) {
    return refuse(intake, RefusalKind::kMalformed, "GIF version \"%.3s\" is unknown (87a and 89a are read)",
                  reinterpret_cast<const char *>(data + 3));
  }
  GifSource source{data, size, 0, false};
  int error = 0;
  GifFileType *gif = DGifOpen(&source, read_bytes, &error);
  if (gif == nullptr) return refuse_gif(intake, source, error, "in the screen descriptor");
  const int result = read_first_frame(gif, source, out, intake);
  DGifCloseFile(gif, &error);
  if (result != 0) release_image(out);
  return result;
}

#endif
