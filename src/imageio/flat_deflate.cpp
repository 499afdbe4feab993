// Deflate of our own for indexed pictures. dravik-preview's pictures are a
// few hundred colours at most in flat areas, every pixel repeated N times
// across and every row N times down at scale N; libdeflate at level 6 spent
// 57% of a preview's instructions at scale 1 and 73% at scale 4 searching
// its hash chains for matches that are mostly one byte or one row back.
// Here there is no chain search: a row equal to the row above is one match
// a row back, a stretch equal to the bytes above a match a row back, a run
// of one byte a literal and matches one byte back; elsewhere one probe of a
// small hash of four bytes finds copies from further back (text, tiles),
// and the rest are literals. All go into one block whose Huffman codes are
// built for them. The Adler-32 sums the rows in stretches as long as the
// repeated rows allow; a repeated row adds its sums in constant time. zlib
// and libpng read every stream back in the tests.

#include "imageio/flat_deflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint32_t kAdlerModulus = 65521;
constexpr size_t kMaxMatch = 258;
constexpr size_t kMaxDistance = 32768;

// `code` of `bits` bits in reverse order: Huffman codes go into the stream
// most significant bit first, everything else least significant first.
constexpr uint32_t reversed(uint32_t code, int bits) {
  // All 16 bits reversed by swapping halves, bytes, nibbles, pairs and
  // bits, then the `bits` wanted brought down.
  uint32_t r = code & 0xFFFFu;
  r = (r >> 8 & 0x00FFu) | (r & 0x00FFu) << 8;
  r = (r >> 4 & 0x0F0Fu) | (r & 0x0F0Fu) << 4;
  r = (r >> 2 & 0x3333u) | (r & 0x3333u) << 2;
  r = (r >> 1 & 0x5555u) | (r & 0x5555u) << 1;
  return r >> (16 - bits);
}

// Bits gathered least significant first, written out 32 at a time; at
// most 32 bits a call.
struct BitWriter {
  uint8_t *out;
  uint64_t bits = 0;
  int count = 0;

  void put(uint64_t value, int n) {
    bits |= value << count;
    count += n;
    if (count >= 32) {
      out[0] = static_cast<uint8_t>(bits);
      out[1] = static_cast<uint8_t>(bits >> 8);
      out[2] = static_cast<uint8_t>(bits >> 16);
      out[3] = static_cast<uint8_t>(bits >> 24);
      out += 4;
      bits >>= 32;
      count -= 32;
    }
  }

  void flush() {
    while (count > 0) {
      *out++ = static_cast<uint8_t>(bits);
      bits >>= 8;
      count -= 8;
    }
    count = 0;
  }
};

// An Adler-32 (zlib's form: the second sum above the first) carried on
// over `times` copies of the `n` bytes of `row`, in constant time for the
// copies: how a row and the rows repeating it are summed. The row's own
// sums (of its bytes, and of each byte times the bytes from it to the end)
// come from its Adler-32 begun at 1 and 0, which adds 1 to the first and
// `n` to the second. Other rows are summed by libdeflate's vectorised
// Adler-32, in stretches as long as the repeated rows allow.
uint32_t add_copies(uint32_t adler, const uint8_t *row, size_t n, size_t times) {
  const uint32_t own = libdeflate_adler32(1, row, n);
  const uint32_t sum = ((own & 0xFFFFu) + kAdlerModulus - 1) % kAdlerModulus;
  const uint32_t weighted = static_cast<uint32_t>(((own >> 16) + kAdlerModulus - n % kAdlerModulus) % kAdlerModulus);
  uint32_t a = adler & 0xFFFFu, b = adler >> 16;
  for (size_t k = 0; k < times; ++k) {
    b = static_cast<uint32_t>((b + (n % kAdlerModulus) * a + weighted) % kAdlerModulus);
    a = (a + sum) % kAdlerModulus;
  }
  return b << 16 | a;
}

// How many of the first `limit` bytes of `p` equal those of `q`, sixteen
// at a time where SSE2 is there, then eight.
inline size_t common_length(const uint8_t *p, const uint8_t *q, size_t limit) {
  size_t n = 0;
#if defined(__SSE2__)
  while (n + 16 <= limit) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + n));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q + n));
    const unsigned same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
    if (same != 0xFFFFu) return n + static_cast<size_t>(__builtin_ctz(~same));
    n += 16;
  }
#endif
  while (n + 8 <= limit) {
    uint64_t x, y;
    std::memcpy(&x, p + n, 8);
    std::memcpy(&y, q + n, 8);
    if (x != y) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      // The first byte that differs is the lowest set byte of the
      // difference (elsewhere the loop below finds it).
      return n + static_cast<size_t>(__builtin_ctzll(x ^ y)) / 8;
#else
      break;
#endif
    }
    n += 8;
  }
  while (n < limit && p[n] == q[n]) ++n;
  return n;
}

// The lengths of a Huffman code for `count` symbols of frequencies `freq`
// (those of frequency 0 get none), at most `limit` bits: the symbols sorted
// by frequency, the two lightest trees joined at a time (the joined ones
// come in order of weight, so two queues hold them all), the frequencies
// halved (none below 1) until the code fits.
void code_lengths(const uint32_t *freq_in, int count, int limit, uint8_t *lengths) {
  uint32_t freq[286];
  for (int i = 0; i < count; ++i) freq[i] = freq_in[i];
  for (;;) {
    int order[286], used = 0;
    for (int i = 0; i < count; ++i) {
      if (freq[i] > 0) order[used++] = i;
    }
    std::sort(order, order + used, [&freq](int x, int y) { return freq[x] != freq[y] ? freq[x] < freq[y] : x < y; });
    // Nodes: the symbols' leaves, then the joined trees; parent links.
    uint64_t weight[2 * 286];
    int parent[2 * 286];
    for (int i = 0; i < count; ++i) {
      weight[i] = freq[i];
      parent[i] = -1;
    }
    int leaf = 0, joined = count, next = count;
    const auto lightest = [&]() {
      if (leaf < used && (joined == next || weight[order[leaf]] <= weight[joined])) return order[leaf++];
      return joined++;
    };
    for (int k = 1; k < used; ++k) {
      const int x = lightest(), y = lightest();
      weight[next] = weight[x] + weight[y];
      parent[next] = -1;
      parent[x] = parent[y] = next;
      ++next;
    }
    // Depths from the root (the last tree joined) down: a tree's parent
    // was joined after it.
    int depth[2 * 286];
    if (next > count) depth[next - 1] = 0;
    for (int n = next - 2; n >= count; --n) depth[n] = depth[parent[n]] + 1;
    int longest = 0;
    for (int i = 0; i < count; ++i) {
      int d = 0;
      if (freq[i] > 0) d = parent[i] >= 0 ? depth[parent[i]] + 1 : 1;  // 1: a lone symbol
      lengths[i] = static_cast<uint8_t>(d);
      if (d > longest) longest = d;
    }
    if (longest <= limit) return;
    for (int i = 0; i < count; ++i) {
      if (freq[i] > 0) freq[i] = (freq[i] + 1) / 2;
    }
  }
}

// The canonical codes of `lengths`, bit-reversed for the stream.
void canonical_codes(const uint8_t *lengths, int count, uint16_t *codes) {
  int per_length[16] = {};
  for (int i = 0; i < count; ++i) ++per_length[lengths[i]];
  per_length[0] = 0;
  uint32_t next[16] = {};
  uint32_t code = 0;
  for (int bits = 1; bits < 16; ++bits) {
    code = (code + static_cast<uint32_t>(per_length[bits - 1])) << 1;
    next[bits] = code;
  }
  for (int i = 0; i < count; ++i) {
    if (lengths[i] > 0) codes[i] = static_cast<uint16_t>(reversed(next[lengths[i]]++, lengths[i]));
  }
}

// The length symbol (257..285) of a match length, and its extra bits.
struct LengthSymbol {
  uint16_t symbol[kMaxMatch + 1] = {};
  uint8_t extra_bits[kMaxMatch + 1] = {};
  uint16_t extra[kMaxMatch + 1] = {};

  constexpr LengthSymbol() {
    const uint16_t base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    const uint8_t bits[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    for (uint32_t n = 3; n <= kMaxMatch; ++n) {
      int c = 28;
      while (base[c] > n) --c;
      symbol[n] = static_cast<uint16_t>(257 + c);
      extra_bits[n] = bits[c];
      extra[n] = static_cast<uint16_t>(n - base[c]);
    }
  }
};

constexpr LengthSymbol kLengths;

// The distance codes (0..29): their first distances and extra bits, and
// the code of every distance, looked up as distance - 1 up to 256 and
// 256 + (distance - 1) / 128 beyond.
struct DistanceSymbol {
  uint16_t base[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                       193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
  uint8_t extra_bits[30] = {};
  uint8_t code[512] = {};

  constexpr int of(uint32_t distance) const {
    int c = 29;
    while (base[c] > distance) --c;
    return c;
  }

  constexpr DistanceSymbol() {
    for (int c = 0; c < 30; ++c) extra_bits[c] = static_cast<uint8_t>(c < 4 ? 0 : c / 2 - 1);
    for (uint32_t i = 0; i < 256; ++i) code[i] = static_cast<uint8_t>(of(i + 1));
    for (uint32_t i = 2; i < 256; ++i) code[256 + i] = static_cast<uint8_t>(of((i << 7) + 1));
  }

  int operator()(uint32_t distance) const {
    return code[distance <= 256 ? distance - 1 : 256 + ((distance - 1) >> 7)];
  }
};

constexpr DistanceSymbol kDistances;

// The run of bytes like the one before `p` and the stretch like the bytes
// `back` before it, both from `p` and at most `limit` long, in one pass
// while both last (where SSE2 is there).
inline void both_lengths(const uint8_t *p, size_t back, size_t limit, size_t &run, size_t &up) {
  size_t n = 0;
#if defined(__SSE2__)
  while (n + 16 <= limit) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + n));
    const unsigned same_run = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + n - 1)))));
    const unsigned same_up = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + n - back)))));
    if ((same_run & same_up) != 0xFFFFu) {
      run = same_run != 0xFFFFu ? n + static_cast<size_t>(__builtin_ctz(~same_run))
                                : n + 16 + common_length(p + n + 16, p + n + 15, limit - n - 16);
      up = same_up != 0xFFFFu ? n + static_cast<size_t>(__builtin_ctz(~same_up))
                              : n + 16 + common_length(p + n + 16, p + n + 16 - back, limit - n - 16);
      return;
    }
    n += 16;
  }
#endif
  run = n + common_length(p + n, p + n - 1, limit - n);
  up = n + common_length(p + n, p + n - back, limit - n);
}

// The tokens found, for one block whose codes suit them, and how often
// each symbol comes: a literal is its byte; a match is kMatch with its
// distance code from bit 22, the distance's extra bits from bit 9 and its
// length below.
constexpr uint32_t kMatch = 1u << 31;

struct Tokens {
  std::vector<uint32_t> list;
  uint32_t lit_freq[286] = {};
  uint32_t dist_freq[30] = {};

  void literal(uint8_t v) {
    list.push_back(v);
    ++lit_freq[v];
  }

  // A match's token without its length, for a distance of at most 32768.
  static uint32_t kind_of(size_t distance) {
    const int d = kDistances(static_cast<uint32_t>(distance));
    return kMatch | static_cast<uint32_t>(d) << 22 | (static_cast<uint32_t>(distance) - kDistances.base[d]) << 9;
  }

  // `n` >= 3 bytes copied from back, its distance in `kind` (from
  // kind_of), in matches of at most 258 bytes, none left shorter than 3.
  void match(size_t n, uint32_t kind) {
    const uint32_t d = (kind >> 22) & 31;
    while (n > 0) {
      size_t m = n > kMaxMatch ? kMaxMatch : n;
      if (n - m > 0 && n - m < 3) m = n - 3;
      list.push_back(kind | static_cast<uint32_t>(m));
      ++lit_freq[kLengths.symbol[m]];
      ++dist_freq[d];
      n -= m;
    }
  }
};

// Writes `tokens` as one last block with codes built for them.
void write_block(const Tokens &tokens, BitWriter &w) {
  uint32_t lit_freq[286], dist_freq[30];
  std::memcpy(lit_freq, tokens.lit_freq, sizeof lit_freq);
  std::memcpy(dist_freq, tokens.dist_freq, sizeof dist_freq);
  lit_freq[256] = 1;
  // Two distance codes at least, so that the code is complete.
  int dist_used = 0;
  for (uint32_t f : dist_freq) dist_used += f > 0 ? 1 : 0;
  if (dist_used < 2) dist_freq[0] = dist_freq[1] = dist_freq[0] + dist_freq[1] + 1;
  uint8_t lit_len[286], dist_len[30];
  code_lengths(lit_freq, 286, 15, lit_len);
  code_lengths(dist_freq, 30, 15, dist_len);
  uint16_t lit_code[286] = {}, dist_code[30] = {};
  canonical_codes(lit_len, 286, lit_code);
  canonical_codes(dist_len, 30, dist_code);
  int lit_count = 286, dist_count = 30;
  while (lit_count > 257 && lit_len[lit_count - 1] == 0) --lit_count;
  while (dist_count > 1 && dist_len[dist_count - 1] == 0) --dist_count;
  // The code lengths, in code-length symbols: 0..15 as such, runs of
  // zeros as 17 (3..10, 3 extra bits) or 18 (11..138, 7 extra bits).
  uint8_t all[286 + 30];
  int total = 0;
  for (int i = 0; i < lit_count; ++i) all[total++] = lit_len[i];
  for (int i = 0; i < dist_count; ++i) all[total++] = dist_len[i];
  uint16_t cl_symbols[286 + 30];
  uint8_t cl_extra[286 + 30];
  int cl_count = 0;
  uint32_t cl_freq[19] = {};
  for (int i = 0; i < total;) {
    int run = 1;
    if (all[i] == 0) {
      while (i + run < total && all[i + run] == 0 && run < 138) ++run;
    }
    if (run >= 11) {
      cl_symbols[cl_count] = 18, cl_extra[cl_count++] = static_cast<uint8_t>(run - 11);
    } else if (run >= 3) {
      cl_symbols[cl_count] = 17, cl_extra[cl_count++] = static_cast<uint8_t>(run - 3);
    } else {
      run = 1;
      cl_symbols[cl_count] = all[i], cl_extra[cl_count++] = 0;
    }
    ++cl_freq[cl_symbols[cl_count - 1]];
    i += run;
  }
  uint8_t cl_len[19];
  code_lengths(cl_freq, 19, 7, cl_len);
  uint16_t cl_code[19] = {};
  canonical_codes(cl_len, 19, cl_code);
  static const uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  int order_count = 19;
  while (order_count > 4 && cl_len[kOrder[order_count - 1]] == 0) --order_count;
  w.put(5, 3);  // the last block, codes of its own
  w.put(static_cast<uint32_t>(lit_count - 257), 5);
  w.put(static_cast<uint32_t>(dist_count - 1), 5);
  w.put(static_cast<uint32_t>(order_count - 4), 4);
  for (int i = 0; i < order_count; ++i) w.put(cl_len[kOrder[i]], 3);
  for (int i = 0; i < cl_count; ++i) {
    const int sym = cl_symbols[i];
    w.put(cl_code[sym], cl_len[sym]);
    if (sym == 17) w.put(cl_extra[i], 3);
    if (sym == 18) w.put(cl_extra[i], 7);
  }
  // Each match's length code and extra bits, then its distance's, from a
  // table of every length's bits and one of every distance code's.
  uint32_t length_code[kMaxMatch + 1];
  uint8_t length_bits[kMaxMatch + 1];
  for (uint32_t m = 3; m <= kMaxMatch; ++m) {
    const int sym = kLengths.symbol[m];
    length_code[m] = lit_code[sym] | uint32_t{kLengths.extra[m]} << lit_len[sym];
    length_bits[m] = static_cast<uint8_t>(lit_len[sym] + kLengths.extra_bits[m]);
  }
  uint8_t distance_bits[30];
  for (int d = 0; d < 30; ++d) distance_bits[d] = static_cast<uint8_t>(dist_len[d] + kDistances.extra_bits[d]);
  for (uint32_t t : tokens.list) {
    if ((t & kMatch) == 0) {
      w.put(lit_code[t], lit_len[t]);
      continue;
    }
    const uint32_t m = t & 0x1FF, d = (t >> 22) & 31, extra = (t >> 9) & 0x1FFF;
    const uint64_t distance = dist_code[d] | uint64_t{extra} << dist_len[d];
    const int bits = length_bits[m], both = bits + distance_bits[d];
    // Both in one go when they fit the 32 bits a call takes.
    if (both <= 32) {
      w.put(length_code[m] | distance << bits, both);
    } else {
      w.put(length_code[m], bits);
      w.put(distance, distance_bits[d]);
    }
  }
  w.put(lit_code[256], lit_len[256]);  // end of block
}

// Where the last four bytes like those at `i` were seen, by a hash of them
// (one place a hash, 1 + its position, 0 for none): when they are the same
// bytes within 32768 back, the match's length (up to `end`), its distance
// in `distance`; else 0. Either way `i` takes the place.
constexpr int kRecentBits = 12;
constexpr size_t kRecentSlots = size_t{1} << kRecentBits;

size_t far_match(const uint8_t *in, size_t i, size_t end, uint32_t *recent, size_t &distance) {
  uint32_t word;
  std::memcpy(&word, in + i, 4);
  const uint32_t slot = (word * 0x9E3779B1u) >> (32 - kRecentBits);
  const size_t seen = recent[slot];
  recent[slot] = static_cast<uint32_t>(i + 1);
  if (seen == 0 || i + 1 - seen > kMaxDistance) return 0;
  distance = i + 1 - seen;
  const size_t n = common_length(in + i, in + i - distance, end - i);
  return n >= 4 ? n : 0;
}

}  // namespace

size_t flat_zlib_bound(size_t size) { return size + size / 8 + 32; }

size_t flat_zlib_compress(const uint8_t *in, size_t size, size_t row_length, uint8_t *out, const uint8_t *repeated) {
  out[0] = 0x78;  // deflate, 32 KB window
  out[1] = 0x01;  // the fastest level; the header's check
  Tokens tokens;
  tokens.list.reserve(size / 8 + 16);  // the preview at scale 1 comes to a token every 12 bytes
  const bool rows_back = row_length >= 3 && row_length <= kMaxDistance;
  // The two distances of nearly every match: a byte back and a row back.
  const uint32_t run_kind = Tokens::kind_of(1), up_kind = rows_back ? Tokens::kind_of(row_length) : 0;
  uint32_t recent[kRecentSlots] = {};
  uint32_t adler = 1;
  size_t summed = 0;  // the bytes before this are in `adler`
  for (size_t start = 0; start < size;) {
    const size_t length = size - start < row_length ? size - start : row_length;
    const auto same_as_above = [&](size_t at) {
      return repeated != nullptr ? repeated[at / row_length] != 0
                                 : std::memcmp(in + at, in + at - row_length, row_length) == 0;
    };
    if (rows_back && start >= row_length && length == row_length && same_as_above(start)) {
      // This row and those like it after it: one copy a row back.
      size_t rows = 1;
      while (start + (rows + 1) * row_length <= size && same_as_above(start + rows * row_length)) ++rows;
      tokens.match(rows * row_length, up_kind);
      // The rows up to the one repeated, then that row once for itself and
      // once a repeat.
      const size_t last = start - row_length;
      adler = libdeflate_adler32(adler, in + summed, last - summed);
      adler = add_copies(adler, in + last, row_length, rows + 1);
      start += rows * row_length;
      summed = start;
      continue;
    }
    const size_t end = start + length;
    const bool above = rows_back && start >= row_length;
    for (size_t i = start; i < end;) {
      const uint8_t v = in[i];
      size_t run = 0, up = 0, far = 0, distance = 0;
      const bool up_here = above && in[i - row_length] == v, run_here = i > 0 && in[i - 1] == v;
      if (up_here && run_here) {
        both_lengths(in + i, row_length, end - i, run, up);
      } else if (up_here) {
        up = common_length(in + i, in + i - row_length, end - i);
      } else if (run_here) {
        run = common_length(in + i, in + i - 1, end - i);
      }
      if (run >= 3 && run >= up) {
        tokens.match(run, run_kind);
        i += run;
      } else if (up >= 3) {
        tokens.match(up, up_kind);
        i += up;
      } else if (i + 4 <= end && (far = far_match(in, i, end, recent, distance)) >= 4) {
        tokens.match(far, Tokens::kind_of(distance));
        i += far;
      } else {
        tokens.literal(v);
        ++i;
      }
    }
    start = end;
  }
  adler = libdeflate_adler32(adler, in + summed, size - summed);
  BitWriter writer;
  writer.out = out + 2;
  write_block(tokens, writer);
  writer.flush();
  uint8_t *p = writer.out;
  p[0] = static_cast<uint8_t>(adler >> 24);
  p[1] = static_cast<uint8_t>(adler >> 16);
  p[2] = static_cast<uint8_t>(adler >> 8);
  p[3] = static_cast<uint8_t>(adler);
  return static_cast<size_t>(p + 4 - out);
}
