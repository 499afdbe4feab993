// The region survey. One pass over the region's pixels gathers its colours
// in reading order through a small open-addressing table (a region holds up
// to 38,400 colours, usually a handful, so the table starts small and
// doubles); the colour of the pixel before is tried first, since art runs
// in spans of one colour. Collisions and fringes are then worked out on the
// distinct colours and on the pixels that touch the transparent colour only.
//
// The fringe rule, for pixel art as the console shows it: a colour of a
// sprite region is a fringe when every one of its pixels touches the
// transparent colour (left, right, above or below, inside the same cell:
// cells are separate sprites), and at least three in four of them lie
// between the transparent colour and a neighbouring colour of the art (any
// of the eight neighbours in the cell) as a blend of the two would: a fifth
// to four fifths of the way, close to the line between them, where the two
// are far enough apart on the console for a blend to show (lies_between).
// A colour the artist painted on purpose rarely touches the transparent
// colour with every pixel; an edge blend always does.

#include "compile/region_survey.h"

#include <algorithm>

#include "color/shown_color.h"

namespace {

// Colour -> entry, open addressing with linear probing.
struct ColorTable {
  struct Slot {
    uint32_t key;
    int32_t value;  // -1 for an empty slot
  };
  std::vector<Slot> slots;
  size_t mask = 0;
  unsigned shift = 0;
  size_t used = 0;

  void reset(unsigned bits) {
    slots.assign(size_t{1} << bits, Slot{0, -1});
    mask = slots.size() - 1;
    shift = 32 - bits;
    used = 0;
  }
  size_t slot_of(uint32_t color) const {
    size_t at = static_cast<size_t>((color * 0x9E3779B1u) >> shift);
    const Slot *table = slots.data();
    while (table[at].value >= 0 && table[at].key != color) at = (at + 1) & mask;
    return at;
  }
  int find(uint32_t color) const { return slots[slot_of(color)].value; }
  void insert(uint32_t color, int value) {
    if ((used + 1) * 2 > slots.size()) grow();
    slots[slot_of(color)] = Slot{color, value};
    ++used;
  }
  void grow() {
    std::vector<Slot> old;
    old.swap(slots);
    reset(32 - shift + 1);
    for (const Slot &slot : old) {
      if (slot.value >= 0) insert(slot.key, slot.value);
    }
  }
};

// A colour met for the first time, at pixel (x, y): its new entry.
__attribute__((noinline)) int add_color(ColorTable &table, RegionSurvey &s, uint32_t color, int x, int y) {
  const int entry = static_cast<int>(s.colors.size());
  table.insert(color, entry);
  s.colors.push_back(SurveyColor{color, convert_color(color), x, y, 0});
  return entry;
}

// The entry of `color`, added with its first pixel (x, y) when it is new.
inline int entry_of(ColorTable &table, RegionSurvey &s, uint32_t color, int x, int y) {
  const int entry = table.find(color);
  return entry >= 0 ? entry : add_color(table, s, color, x, y);
}

// Gathers the colours, and with kPixels the entry of every pixel. Pixels
// are counted by runs of one colour, and the colour before the last is tried
// before the table (dithered art alternates two); the frame's hole is
// skipped a span at a time.
template <bool kPixels>
void gather(const PixelImage &image, const SkinRegion &region, RegionSurvey &s) {
  ColorTable table;
  table.reset(6);
  if (region.sprite) {
    s.colors.push_back(SurveyColor{s.transparent, convert_color(s.transparent), -1, -1, 0});
    table.insert(s.transparent, 0);
  }
  // Every value is written below, so the array starts uninitialised.
  uint16_t *out = nullptr;
  if (kPixels) {
    s.entry_of_pixel.reset(new uint16_t[static_cast<size_t>(region.width) * static_cast<size_t>(region.height)]);
    out = s.entry_of_pixel.get();
  }
  // The region's first pixel is never in the hole.
  uint32_t last_color = image.at(region.left, region.top);
  int last = entry_of(table, s, last_color, region.left, region.top);
  uint32_t other_color = last_color;
  int other = last;
  int run = 0;
  const int right = region.left + region.width;
  for (int y = region.top; y < region.top + region.height; ++y) {
    const uint32_t *row = image.row(y);
    // One span, or two around the hole.
    int spans[2][2] = {{region.left, right}, {right, right}};
    if (region.hole && y >= kInnerY && y < kInnerY + kInnerH) {
      spans[0][1] = kInnerX;
      spans[1][0] = kInnerX + kInnerW;
    }
    for (int k = 0; k < 2; ++k) {
      const int end = spans[k][1];
      const uint32_t *const stop = row + end;
      for (const uint32_t *pixel = row + spans[k][0]; pixel != stop; ++pixel) {
        const uint32_t color = *pixel;
        if (__builtin_expect(color != last_color, 0)) {
          s.colors[static_cast<size_t>(last)].pixels += run;
          run = 0;
          std::swap(last_color, other_color);
          std::swap(last, other);
          if (color != last_color) {
            last_color = color;
            last = entry_of(table, s, color, static_cast<int>(pixel - row), y);
          }
        }
        ++run;
        if (kPixels) *out++ = static_cast<uint16_t>(last);
      }
      if (kPixels && k == 0 && spans[1][0] > end) out = std::fill_n(out, spans[1][0] - end, kNotInRegion);
    }
  }
  s.colors[static_cast<size_t>(last)].pixels += run;
  // The transparent entry of a sheet region exists before its first pixel:
  // that pixel is found afterwards, when there is one.
  if (region.sprite && s.colors[0].pixels > 0 && s.colors[0].first_x < 0) {
    for (int y = region.top; y < region.top + region.height && s.colors[0].first_x < 0; ++y) {
      for (int x = region.left; x < region.left + region.width; ++x) {
        if (image.at(x, y) != s.transparent) continue;
        s.colors[0].first_x = x;
        s.colors[0].first_y = y;
        break;
      }
    }
  }
}

// Every colour that becomes a 15-bit colour an earlier colour also becomes.
// The transparent entry of a sprite region is never shown, so it is left out.
void find_collisions(const SkinRegion &region, RegionSurvey &s) {
  const size_t first = region.sprite ? 1 : 0;
  const size_t n = s.colors.size();
  if (n - first <= 32) {
    for (size_t i = first + 1; i < n; ++i) {
      for (size_t j = first; j < i; ++j) {
        if (s.colors[j].shown == s.colors[i].shown) {
          s.collisions.push_back(SurveyCollision{static_cast<int>(i), static_cast<int>(j)});
          break;
        }
      }
    }
    return;
  }
  std::vector<uint64_t> keyed;
  keyed.reserve(n - first);
  for (size_t i = first; i < n; ++i) keyed.push_back(uint64_t{s.colors[i].shown} << 32 | i);
  std::sort(keyed.begin(), keyed.end());
  // Sorted by 15-bit colour, then entry: each run's first is the earliest.
  size_t start = 0;
  for (size_t k = 1; k < keyed.size(); ++k) {
    if (keyed[k] >> 32 != keyed[start] >> 32) {
      start = k;
      continue;
    }
    s.collisions.push_back(
        SurveyCollision{static_cast<int>(keyed[k] & 0xFFFFFFFFu), static_cast<int>(keyed[start] & 0xFFFFFFFFu)});
  }
  std::sort(s.collisions.begin(), s.collisions.end(),
            [](const SurveyCollision &a, const SurveyCollision &b) { return a.entry < b.entry; });
}

long distance2(uint32_t a, uint32_t b) {
  const long d[3] = {long(red_of(a)) - long(red_of(b)), long(green_of(a)) - long(green_of(b)),
                     long(blue_of(a)) - long(blue_of(b))};
  return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
}

// True when colour `c` lies between colours `t` and `n` as a blend of the
// two would. The blend is judged on the picture's own values, where the
// painting program made it (the console's curve lifts dark channels, which
// bends a straight blend). `t` and `n` must be far enough apart for a blend
// to tell, both as drawn and as the console shows them: the curve lifts
// small differences of dark channels and squeezes those of bright ones.
// `shown_t` and `shown_n` are the two as the console shows them, widened.
bool lies_between(const SurveyColor &c, const SurveyColor &t, const SurveyColor &n, uint32_t shown_t,
                  uint32_t shown_n) {
  if (distance2(t.color, n.color) < 48 * 48) return false;
  if (distance2(shown_t, shown_n) < 48 * 48) return false;
  const long tn[3] = {long(red_of(t.color)) - long(red_of(n.color)), long(green_of(t.color)) - long(green_of(n.color)),
                      long(blue_of(t.color)) - long(blue_of(n.color))};
  const long cn[3] = {long(red_of(c.color)) - long(red_of(n.color)), long(green_of(c.color)) - long(green_of(n.color)),
                      long(blue_of(c.color)) - long(blue_of(n.color))};
  const long length2 = tn[0] * tn[0] + tn[1] * tn[1] + tn[2] * tn[2];
  const long dot = cn[0] * tn[0] + cn[1] * tn[1] + cn[2] * tn[2];
  // A fifth to four fifths of the way: 0.2 <= dot / length2 <= 0.8.
  if (5 * dot < length2 || 5 * dot > 4 * length2) return false;
  // The distance from the line, squared: |cn|^2 - dot^2 / length2, within a
  // fiftieth of the line's length squared and 8 steps.
  const long cn2 = cn[0] * cn[0] + cn[1] * cn[1] + cn[2] * cn[2];
  const double off2 = static_cast<double>(cn2) - static_cast<double>(dot) * static_cast<double>(dot) /
                                                     static_cast<double>(length2);
  return off2 <= 0.02 * static_cast<double>(length2) + 64.0;
}

void find_fringes(const SkinRegion &region, RegionSurvey &s) {
  if (!region.sprite || s.transparent == kTransparentPixel || s.colors[0].pixels == 0) return;
  struct Tally {
    int touching = 0, blended = 0, partner = -1, first_x = -1, first_y = -1;
  };
  std::vector<Tally> tally(s.colors.size());
  std::vector<uint32_t> shown(s.colors.size());
  for (size_t i = 0; i < s.colors.size(); ++i) shown[i] = widen_color(s.colors[i].shown);
  const int w = region.width;
  const uint16_t *const entries = s.entry_of_pixel.get();
  auto entry_at = [&](int x, int y) { return entries[static_cast<size_t>(y * w + x)]; };
  for (int y = 0; y < region.height; ++y) {
    const int cy = y / kCell * kCell;
    const uint16_t *row = entries + static_cast<size_t>(y) * static_cast<size_t>(w);
    const bool top = y == cy, bottom = y + 1 == cy + kCell;
    for (int x = 0, in_cell = 0; x < w; ++x, in_cell = in_cell + 1 == kCell ? 0 : in_cell + 1) {
      const uint16_t e = row[x];
      if (e == 0 || e == kNotInRegion) continue;
      // Left, right, above, below, inside the cell.
      const bool touches = (in_cell > 0 && row[x - 1] == 0) || (in_cell + 1 < kCell && row[x + 1] == 0) ||
                           (!top && row[x - w] == 0) || (!bottom && row[x + w] == 0);
      if (!touches) continue;
      const int cx = x - in_cell;
      Tally &t = tally[e];
      ++t.touching;
      int partner = -1;
      for (int dy = -1; dy <= 1 && partner < 0; ++dy) {
        for (int dx = -1; dx <= 1 && partner < 0; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if (nx < cx || ny < cy || nx >= cx + kCell || ny >= cy + kCell) continue;
          const uint16_t n = entry_at(nx, ny);
          if (n == 0 || n == e) continue;
          if (lies_between(s.colors[e], s.colors[0], s.colors[n], shown[0], shown[n])) partner = n;
        }
      }
      if (partner < 0) continue;
      if (t.blended++ == 0) {
        t.partner = partner;
        t.first_x = region.left + x;
        t.first_y = region.top + y;
      }
    }
  }
  for (size_t e = 1; e < s.colors.size(); ++e) {
    const Tally &t = tally[e];
    const int pixels = s.colors[e].pixels;
    if (t.blended > 0 && t.touching == pixels && t.blended * 4 >= pixels * 3) {
      s.fringes.push_back(SurveyFringe{static_cast<int>(e), t.partner, t.first_x, t.first_y});
    }
  }
}

}  // namespace

int survey_region(const PixelImage &image, int region_index, uint32_t transparent, RegionSurvey &survey,
                  bool with_pixels) {
  survey = RegionSurvey();
  const SkinRegion &region = kRegions[region_index];
  if (image.empty() || image.width < region.left + region.width || image.height < region.top + region.height) {
    return -1;
  }
  survey.region = region_index;
  survey.transparent = transparent;
  // Fringes are found on the pixels' entries.
  if (with_pixels || region.sprite) {
    gather<true>(image, region, survey);
  } else {
    gather<false>(image, region, survey);
  }
  find_collisions(region, survey);
  find_fringes(region, survey);
  survey.over_limit = survey.colors.size() > static_cast<size_t>(kMaxColors);
  survey.fits_as_drawn = !survey.over_limit && survey.collisions.empty() && survey.fringes.empty();
  return 0;
}

void sheet_to_playfield(int x, int y, int &px, int &py) {
  const SheetCell cell = kSheetCells[(y / kCell) * kSheetCellsPerRow + x / kCell];
  px = cell.column * kCell + x % kCell;
  py = cell.row * kCell + y % kCell;
}
