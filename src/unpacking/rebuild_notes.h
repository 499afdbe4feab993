// What will not come back: the skin file and the file its unpacked sources
// compile to, compared field by field.
#pragma once

#include <string>
#include <vector>

#include "skinfile/skin_reader.h"

// One line (with its line feed) for every field of `rebuilt` that differs
// from `stored`, in file order: a palette entry, a background tile, a cell
// tile, the music name, each setting and the reserved bytes. Each line names
// the field, the stored value and the value the rebuild holds, for example
//   palette 2 (H blocks) entry 5: stored 0x8123, the rebuild will hold 0x0123
//   cell 37 (unused): 12 of 144 pixels differ; first at (3, 0): stored 5, the rebuild will hold 2
// A tile's values are the indices (for cells 36 and 37, the low four bits of
// blue) of its first pixel that differs, in reading order.
void rebuild_notes(const SkinFile &stored, const SkinFile &rebuilt, std::vector<std::string> &notes);
