// A zlib stream of our own for image rows made of flat areas and repeated
// rows (see flat_deflate.cpp for why it is not libdeflate's).
#pragma once

#include <cstddef>
#include <cstdint>

// The most bytes flat_zlib_compress writes for `size` bytes of input.
size_t flat_zlib_bound(size_t size);

// Compresses `size` bytes of `in`, rows of `row_length` bytes each (the
// last may be short), into a zlib stream of one deflate block with codes
// of its own: a row equal to the row above, or a stretch equal to the
// bytes above, is a match one row back (when a row is at most 32768 bytes),
// a run of equal bytes a match one byte back, four bytes or more seen
// before (as one probe of a hash finds them) a match that far back, every
// other byte a literal.
// `repeated`, when given, holds a byte per row, not 0 for each row the
// caller knows to equal the row above (the rows are then not compared);
// every other row is compared with the row above.
// `out` holds flat_zlib_bound(size) bytes. Returns the stream's length.
size_t flat_zlib_compress(const uint8_t *in, size_t size, size_t row_length, uint8_t *out,
                          const uint8_t *repeated = nullptr);
