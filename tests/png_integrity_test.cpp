// A PNG damaged anywhere that libpng's checks cover is refused: a flipped
// bit inside the data of IHDR, PLTE or IDAT, or inside a chunk's CRC, fails
// that chunk's CRC; a damaged zlib stream (its header, its deflate data, its
// Adler-32, bytes missing from or added to it) fails inflating or the
// Adler-32 check, even when the damaged IDAT's CRC is made to match again,
// and wherever the IDAT chunks split the stream. Each case starts from a
// valid PNG written by the test support (its image data possibly moved into
// more IDAT chunks, which keeps it valid), which must load before it is
// damaged.

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

#include "core/pixel_image.h"
#include "imageio/image_decoders.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

uint32_t get_be32(const std::string &s, size_t at) {
  return uint32_t{static_cast<uint8_t>(s[at])} << 24 | uint32_t{static_cast<uint8_t>(s[at + 1])} << 16 |
         uint32_t{static_cast<uint8_t>(s[at + 2])} << 8 | uint32_t{static_cast<uint8_t>(s[at + 3])};
}

void put_be32(std::string &s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + static_cast<size_t>(i)] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
}

// A chunk of a PNG file: where its length field starts, and its data size.
struct Chunk {
  std::string type;
  size_t at = 0;
  size_t length = 0;
  size_t data() const { return at + 8; }
  size_t crc() const { return at + 8 + length; }
};

std::vector<Chunk> chunks_of(const std::string &png) {
  std::vector<Chunk> chunks;
  size_t at = 8;
  while (at + 12 <= png.size()) {
    Chunk c;
    c.at = at;
    c.length = get_be32(png, at);
    c.type = png.substr(at + 4, 4);
    chunks.push_back(c);
    at += 12 + c.length;
  }
  return chunks;
}

// The first chunk of a type; fails the test when there is none.
Chunk find_chunk(const std::string &png, const std::string &type) {
  for (const Chunk &c : chunks_of(png)) {
    if (c.type == type) return c;
  }
  ADD_FAILURE() << "no " << type << " chunk";
  return Chunk{};
}

// Makes a chunk's CRC match its (changed) type and data again.
void fix_crc(std::string &png, const Chunk &c) {
  const uint32_t crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef *>(png.data() + c.at + 4), static_cast<uInt>(c.length + 4)));
  put_be32(png, c.crc(), crc);
}

void flip(std::string &png, size_t at, int bit) { png[at] = static_cast<char>(png[at] ^ (1 << bit)); }

// Byte `at` of the zlib stream, which the IDAT chunks hold one after the
// other: the chunk holding it and the byte's offset in the file. `at`
// counts from the stream's start, or from its end when negative.
struct StreamByte {
  Chunk idat;
  size_t offset = 0;
};

StreamByte stream_byte(const std::string &png, long at) {
  std::vector<Chunk> idats;
  size_t total = 0;
  for (const Chunk &c : chunks_of(png)) {
    if (c.type == "IDAT") {
      idats.push_back(c);
      total += c.length;
    }
  }
  size_t k = at >= 0 ? static_cast<size_t>(at) : total - static_cast<size_t>(-at);
  for (const Chunk &c : idats) {
    if (k < c.length) return StreamByte{c, c.data() + k};
    k -= c.length;
  }
  ADD_FAILURE() << "the stream has no byte " << at;
  return StreamByte{};
}

// Flips a bit of the zlib stream and makes the CRC of its IDAT right again,
// so that only the stream is wrong.
void damage_stream(std::string &png, long at, int bit) {
  const StreamByte b = stream_byte(png, at);
  flip(png, b.offset, bit);
  fix_crc(png, b.idat);
}

// Sets bits of a stream byte, likewise.
void set_stream_bits(std::string &png, long at, int bits) {
  const StreamByte b = stream_byte(png, at);
  png[b.offset] = static_cast<char>(png[b.offset] | bits);
  fix_crc(png, b.idat);
}

// Removes `count` bytes from the end of the last IDAT chunk (or adds that
// many when negative), with its length and CRC made to match.
void resize_last_idat(std::string &png, long count) {
  Chunk last;
  for (const Chunk &c : chunks_of(png)) {
    if (c.type == "IDAT") last = c;
  }
  if (count > 0) {
    png.erase(last.crc() - static_cast<size_t>(count), static_cast<size_t>(count));
    last.length -= static_cast<size_t>(count);
  } else {
    png.insert(last.crc(), std::string(static_cast<size_t>(-count), '\x5a'));
    last.length += static_cast<size_t>(-count);
  }
  put_be32(png, last.at, static_cast<uint32_t>(last.length));
  fix_crc(png, last);
}

// The file with its image data moved into IDAT chunks of at most
// `first_bytes` bytes for the first and the rest in a second one (or, when
// `first_bytes` is negative, all but its last -first_bytes bytes in the
// first). A valid file stays valid.
std::string split_idat(const std::string &png, long first_bytes) {
  std::string out = png.substr(0, 8);
  for (const Chunk &c : chunks_of(png)) {
    if (c.type != "IDAT") {
      out += png.substr(c.at, 12 + c.length);
      continue;
    }
    const std::string data = png.substr(c.data(), c.length);
    const size_t cut =
        first_bytes >= 0 ? static_cast<size_t>(first_bytes) : c.length - static_cast<size_t>(-first_bytes);
    for (const std::string &part : {data.substr(0, cut), data.substr(cut)}) {
      Chunk piece;
      piece.at = out.size();
      piece.length = part.size();
      out += std::string(4, '\0') + "IDAT" + part + std::string(4, '\0');
      put_be32(out, piece.at, static_cast<uint32_t>(piece.length));
      fix_crc(out, piece);
    }
  }
  return out;
}

enum class Source {
  kRgb,            // RGB, the image data in one IDAT
  kIndexed,        // indexed, likewise
  kTrailerApart,   // RGB, the stream's last 4 bytes (its Adler-32) in an IDAT of their own
  kSplitInside,    // RGB, the stream split after its first 9 bytes
};

struct Case {
  const char *name;
  Source source;
  std::function<void(std::string &)> damage;
};

const Case kCases[] = {
    // The CRC of each critical chunk covers its data.
    {"IHDR: height 10 read as 8", Source::kRgb,
     [](std::string &png) { flip(png, find_chunk(png, "IHDR").data() + 7, 1); }},
    {"IHDR: width's top bit", Source::kRgb, [](std::string &png) { flip(png, find_chunk(png, "IHDR").data(), 7); }},
    {"IHDR: colour type", Source::kRgb, [](std::string &png) { flip(png, find_chunk(png, "IHDR").data() + 9, 2); }},
    {"PLTE: a colour's low bit", Source::kIndexed,
     [](std::string &png) { flip(png, find_chunk(png, "PLTE").data() + 4, 0); }},
    {"PLTE: a colour's top bit", Source::kIndexed,
     [](std::string &png) { flip(png, find_chunk(png, "PLTE").data(), 7); }},
    {"IDAT: first byte", Source::kRgb, [](std::string &png) { flip(png, find_chunk(png, "IDAT").data(), 3); }},
    {"IDAT: a byte inside", Source::kRgb,
     [](std::string &png) {
       const Chunk c = find_chunk(png, "IDAT");
       flip(png, c.data() + c.length / 2, 5);
     }},
    {"IDAT: last byte", Source::kIndexed,
     [](std::string &png) {
       const Chunk c = find_chunk(png, "IDAT");
       flip(png, c.data() + c.length - 1, 0);
     }},
    {"IDAT holding only the Adler-32: a byte", Source::kTrailerApart,
     [](std::string &png) { flip(png, stream_byte(png, -2).offset, 1); }},
    // The CRC field itself.
    {"IHDR's CRC", Source::kRgb, [](std::string &png) { flip(png, find_chunk(png, "IHDR").crc(), 4); }},
    {"PLTE's CRC", Source::kIndexed, [](std::string &png) { flip(png, find_chunk(png, "PLTE").crc() + 3, 0); }},
    {"IDAT's CRC", Source::kRgb, [](std::string &png) { flip(png, find_chunk(png, "IDAT").crc() + 2, 6); }},
    {"second IDAT's CRC", Source::kSplitInside,
     [](std::string &png) { flip(png, stream_byte(png, -1).idat.crc(), 0); }},
    // The zlib stream, with the CRCs made to match the damage.
    {"zlib header: compression method", Source::kRgb, [](std::string &png) { damage_stream(png, 0, 0); }},
    {"zlib header: check bits", Source::kRgb, [](std::string &png) { damage_stream(png, 1, 0); }},
    {"deflate: a block type that does not exist", Source::kRgb,
     [](std::string &png) { set_stream_bits(png, 2, 0x06); }},
    {"deflate: a bit inside", Source::kRgb,
     [](std::string &png) { damage_stream(png, static_cast<long>(find_chunk(png, "IDAT").length / 2), 2); }},
    {"deflate: a bit inside, in the second IDAT", Source::kSplitInside,
     [](std::string &png) { damage_stream(png, 20, 4); }},
    {"Adler-32: first byte", Source::kRgb, [](std::string &png) { damage_stream(png, -4, 0); }},
    {"Adler-32: last byte", Source::kRgb, [](std::string &png) { damage_stream(png, -1, 7); }},
    {"Adler-32: last byte, indexed", Source::kIndexed, [](std::string &png) { damage_stream(png, -1, 0); }},
    {"Adler-32 in an IDAT of its own: first byte", Source::kTrailerApart,
     [](std::string &png) { damage_stream(png, -4, 3); }},
    {"Adler-32 in an IDAT of its own: last byte", Source::kTrailerApart,
     [](std::string &png) { damage_stream(png, -1, 0); }},
    {"Adler-32 missing", Source::kRgb, [](std::string &png) { resize_last_idat(png, 4); }},
    {"Adler-32 missing from its own IDAT", Source::kTrailerApart, [](std::string &png) { resize_last_idat(png, 4); }},
    {"bytes after the zlib stream's end", Source::kRgb, [](std::string &png) { resize_last_idat(png, -3); }},
    {"bytes after the zlib stream's end, in an IDAT of its own", Source::kTrailerApart,
     [](std::string &png) { resize_last_idat(png, -2); }},
};

// A picture of runs and noise: enough that its zlib stream has real
// compressed blocks, small enough for one IDAT.
Image test_picture() {
  Image image(24, 10);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 24; ++x) {
      const int k = (x / 4 + y * 3) % 7;
      image.at(x, y) =
          Rgb{static_cast<uint8_t>(k * 36), static_cast<uint8_t>(255 - k * 20), static_cast<uint8_t>(x * 10)};
    }
  }
  return image;
}

int decode(const std::string &png, PixelImage &out) {
  return decode_png(reinterpret_cast<const uint8_t *>(png.data()), png.size(), out);
}

// Checks that a file loads with exactly the picture's pixels.
void expect_picture(const std::string &png, const Image &picture) {
  PixelImage image;
  ASSERT_EQ(decode(png, image), 0) << "the undamaged file must load";
  ASSERT_EQ(image.width, picture.width);
  ASSERT_EQ(image.height, picture.height);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const Rgb c = picture.at(x, y);
      ASSERT_EQ(image.at(x, y), make_rgb(c.r, c.g, c.b)) << x << "," << y;
    }
  }
}

TEST(PngIntegrity, ADamagedChunkOrZlibStreamIsRefused) {
  TempDir dir;
  const Image picture = test_picture();
  write_png(dir.file("rgb.png"), picture, PngKind::kRgb);
  write_png(dir.file("indexed.png"), picture, PngKind::kPalette);
  const std::string rgb = read_file(dir.file("rgb.png"));
  const std::string indexed = read_file(dir.file("indexed.png"));
  ASSERT_EQ(chunks_of(rgb).size(), 3u) << "IHDR, one IDAT, IEND";
  const std::string sources[] = {rgb, indexed, split_idat(rgb, -4), split_idat(rgb, 9)};
  for (const std::string &png : sources) expect_picture(png, picture);
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string &original = sources[static_cast<int>(c.source)];
    std::string damaged = original;
    c.damage(damaged);
    ASSERT_NE(damaged, original) << "the damage changed nothing";
    PixelImage image;
    EXPECT_EQ(decode(damaged, image), -1);
    EXPECT_TRUE(image.empty());
  }
}

}  // namespace
