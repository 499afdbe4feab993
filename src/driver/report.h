// Every message of the compiler goes through report(): it is formatted with
// printf rules and written to standard output byte for byte, on the same
// stream as the reader's "trimming" line so that their order is kept.
// (Allegro's own message function rewrites non-ASCII bytes, which would
// garble UTF-8 file names.)
#pragma once

#include <cstdarg>

#if defined(__GNUC__)
#define DRAVIK_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define DRAVIK_PRINTF(f, a)
#endif

void report(const char *format, ...) DRAVIK_PRINTF(1, 2);
void report_v(const char *format, va_list args);

// Writes text unformatted (the reader's "trimming" line).
void report_text(const char *text, int length);

// Tools that collect messages instead of printing them install a sink; null
// restores standard output. The sink receives each formatted message whole.
using ReportSink = void (*)(void *context, const char *text, int length);
void set_report_sink(ReportSink sink, void *context);
