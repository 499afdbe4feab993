#include "compile/compile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/report.h"
#include "core/run_inputs.h"
#include "core/skin_regions.h"
#include "description/keys.h"
#include "description/read_description.h"
#include "prepare/color_sets.h"
#include "prepare/tile_sheet.h"
#include "skinfile/skin_writer.h"

namespace {

void emit_message(const RunContext &run, EventKind kind, const std::string &message, const char *path = "") {
  CompileEvent event{kind};
  event.message = message.c_str();
  event.path = path;
  emit_event(run, event);
}

}  // namespace

int read_description_file(SkinBuild &build, const char *path, bool keep_going, unsigned &failed_keys,
                          DescriptionRecord &record) {
  record = DescriptionRecord();
  failed_keys = 0;
  FILE *description = std::fopen(path, "rt");
  if (description == nullptr) {
    emit_message(build.run, EventKind::kDescriptionUnopened,
                 format_text("Could not open skin description file %s: %s\n", path, std::strerror(errno)), path);
    return -1;
  }
  note_input_file(build.run, path, "the skin description");
  // A file over the limit is refused before any line is read; a stream is
  // counted as it is read.
  struct stat st;
  if (::fstat(fileno(description), &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<uint64_t>(st.st_size) > kMaxDescriptionBytes) {
    std::fclose(description);
    emit_message(build.run, EventKind::kDescriptionTooLong,
                 format_text("Skin description file %s is longer than %zu bytes; no skin description is that long\n",
                             path, kMaxDescriptionBytes),
                 path);
    return -1;
  }
  // Read once, whole, then applied: a pipe or a FIFO serves as well as a
  // file, and every later stage works from the record.
  parse_description(description, record);
  std::fclose(description);
  const int read = apply_description(build, record, path, keep_going, &failed_keys);
  if (read < 0 && !keep_going) return -1;
  int result = read < 0 ? -1 : 0;
  // A read error ends the lines as the end of the file does; a skin built
  // from half a description must not pass for a good one.
  if (record.read_error != 0 && (read == 0 || keep_going)) {
    emit_message(build.run, EventKind::kDescriptionUnread,
                 format_text("Could not read skin description file %s: %s\n", path, std::strerror(record.read_error)),
                 path);
    result = -1;
    if (!keep_going) return -1;
  }
  return result;
}

int check_required_images(const SkinBuild &build, const char *path, unsigned failed_keys) {
  const bool no_bg = build.background.empty() && (failed_keys & (1u << kBgKey)) == 0;
  const bool no_pf = build.playfield.empty() && (failed_keys & (1u << kPfKey)) == 0;
  if (!no_bg && !no_pf) return 0;
  const char *missing = no_bg && no_pf ? "BG (background image) and PF (playfield image)"
                        : no_bg        ? "BG (background image)"
                                       : "PF (playfield image)";
  const std::string message =
      format_text("%s does not name the %s; add %s\n", path, missing, no_bg && no_pf ? "both keys" : "the key");
  CompileEvent event{EventKind::kImagesMissing};
  event.message = message.c_str();
  event.path = path;
  event.missing = (no_bg ? 1 : 0) | (no_pf ? 2 : 0);
  emit_event(build.run, event);
  return -1;
}


int compile(SkinBuild &build, const char *path, const CompileOptions &options, CompileOutcome *outcome) {
  CompileOutcome local;
  CompileOutcome &out = outcome != nullptr ? *outcome : local;
  out = CompileOutcome();
  const bool keep_going = options.keep_going;

  int result = read_description_file(build, path, keep_going, out.failed_keys, out.description);
  if (result != 0 && !keep_going) return -1;
  if (check_required_images(build, path, out.failed_keys) != 0) {
    result = -1;
    if (!keep_going) return -1;
  }
  const int built = compile_images(build, options, out);
  return result != 0 ? -1 : built;
}

int compile_images(SkinBuild &build, const CompileOptions &options, CompileOutcome &out) {
  const bool keep_going = options.keep_going;
  int result = 0;
  // The default inner background is the background's inner area as loaded,
  // so it is taken before the mask paints over that area. An InnerBG that
  // was named but failed gets none.
  const bool inner_failed = (out.failed_keys & (1u << kInnerBgKey)) != 0;
  if (build.inner_background.empty() && !build.background.empty() && !inner_failed) {
    if (create_image(build.inner_background, kInnerW, kInnerH) != 0) {
      emit_message(build.run, EventKind::kOutOfMemory, "Not enough memory for the inner background\n");
      return -1;
    }
    copy_rect(build.background, build.inner_background, kInnerX, kInnerY, 0, 0, kInnerW, kInnerH);
    out.inner_from_background = true;
  }
  CompileEvent ready{EventKind::kImagesReady};
  ready.build = &build;
  emit_event(build.run, ready);

  if (!build.playfield.empty() && assemble_tile_sheet(build) != 0) return -1;

  // Gathering: dravik stops at the first region that overflows and rewrites
  // each region's pixels as indices in the same pass; a tool that keeps
  // going gathers every region whose image is there and leaves the colours.
  for (int r = 0; r < kRegionCount; ++r) {
    if ((build.*kRegions[r].image).empty() || (kRegions[r].sprite && build.playfield.empty())) continue;
    if (gather_region(build, r, !keep_going) == 0) {
      out.region_gathered[r] = true;
      continue;
    }
    out.region_overflowed[r] = true;
    result = -1;
    if (!keep_going) return -1;
  }
  ColorSet gathered[kRegionCount];
  for (int r = 0; r < kRegionCount; ++r) gathered[r] = build.*kRegions[r].set;
  if (out.region_gathered[kOuterRegion] && out.region_gathered[kInnerRegion]) unify_backdrop(build);
  if (keep_going || result != 0) return result;

  // The positions gathering wrote become final indices as they are packed.
  IndexMap map;
  index_map(build, gathered, map);
  // The background's inner area now takes the inner background's pixels.
  copy_rect(build.inner_background, build.background, 0, 0, kInnerX, kInnerY, kInnerW, kInnerH);
  build_skin_image(build, &map);
  return 0;
}
