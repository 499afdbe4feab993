/* libjpeg-turbo's configuration for the studio's WebAssembly build, as
   Debian's libjpeg62-turbo is configured: the version 6b interface, memory
   sources, arithmetic coding, no SIMD (wasm32: 4-byte size_t). */
#define JPEG_LIB_VERSION 62
#define LIBJPEG_TURBO_VERSION 1.4.80
#define C_ARITH_CODING_SUPPORTED 1
#define D_ARITH_CODING_SUPPORTED 1
#define BITS_IN_JSAMPLE 8
#define HAVE_LOCALE_H 1
#define HAVE_STDDEF_H 1
#define HAVE_STDLIB_H 1
#define HAVE_UNSIGNED_CHAR 1
#define HAVE_UNSIGNED_SHORT 1
#define MEM_SRCDST_SUPPORTED 1
#define SIZEOF_SIZE_T 4
