/*
 * linkcore: pixels converted through ICC device links, exactly as the
 * linkconvert program converts them, from C (and any language that calls C).
 *
 * A link is opened once, from a file or from bytes in memory, with every
 * check the programs make before they convert (a device link, with a usable
 * A2B0 tag, within the engine's limits); then any number of threads may
 * convert pixels through it at once. Samples are interleaved, exactly the
 * link's input channels a pixel in, its output channels a pixel out, and each
 * result is the one linkconvert writes for the same samples at that depth:
 * the engine's integer arithmetic, the same on every processor.
 *
 * Samples of a side the link's header names 'Lab ' are Lab as TIFF's ICCLab
 * images hold it (8 bits: L* 0..255 for 0..100, a* and b* 128 for 0;
 * 16 bits: L* 0xFF00 for 100, a* and b* 0x8000 for 0), the encoding
 * linkconvert reads ICCLab images in and writes Lab outputs in. 16-bit
 * samples are in the machine's byte order.
 *
 * Nothing here prints, exits or throws. Strings are UTF-8.
 */
#ifndef LINKCORE_LINKCORE_H
#define LINKCORE_LINKCORE_H

#include <stddef.h>
#include <stdint.h>

/* The version of the library, and of the programs built with it. */
#define LINKCORE_VERSION_MAJOR 1
#define LINKCORE_VERSION_MINOR 0
#define LINKCORE_VERSION_PATCH 0
#define LINKCORE_VERSION_STRING "1.0.0"

/* Only the functions below leave a shared build of the library. */
#if defined(_WIN32)
#if defined(LINKCORE_BUILDING_DLL)
#define LINKCORE_API __declspec(dllexport)
#elif defined(LINKCORE_DLL)
#define LINKCORE_API __declspec(dllimport)
#else
#define LINKCORE_API
#endif
#elif defined(__GNUC__)
#define LINKCORE_API __attribute__((visibility("default")))
#else
#define LINKCORE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* An opened device link. Read-only once opened: its functions may be called
 * on any number of threads at once, until linkcore_close. */
typedef struct linkcore_link linkcore_link;

/* What the conversions return. */
enum {
    LINKCORE_OK = 0,
    /* A null link or buffer, a depth other than 8 or 16, a row stride
     * shorter than a row, a misaligned 16-bit buffer, or a size whose bytes
     * cannot be counted. Nothing was written. */
    LINKCORE_BAD_ARGUMENT = 1
};

/* The library's version, "MAJOR.MINOR.PATCH": the one it was built as, which
 * may be newer than the header a program was compiled with. */
LINKCORE_API const char* linkcore_version(void);

/* Opens the device link in the file at `path` (UTF-8). NULL when it cannot be
 * converted through, with the reason in `error` as the programs give it
 * ("PATH: reason"), cut to error_size bytes with its NUL (never in the middle
 * of a character); `error` may be NULL when error_size is 0. */
LINKCORE_API linkcore_link* linkcore_open(const char* path, char* error, size_t error_size);

/* The same from `size` bytes at `data`, which are copied: the caller may free
 * them at once. Reasons name the link "<memory>". */
LINKCORE_API linkcore_link* linkcore_open_memory(const void* data, size_t size, char* error, size_t error_size);

/* Rendering intents, as the ICC numbers them. */
enum {
    LINKCORE_PERCEPTUAL = 0,
    LINKCORE_RELATIVE_COLORIMETRIC = 1,
    LINKCORE_SATURATION = 2,
    LINKCORE_ABSOLUTE_COLORIMETRIC = 3
};

/* How a link is built from profiles, beside its intent; ORed together. */
enum {
    /* Black point compensation. */
    LINKCORE_BLACK_POINT_COMPENSATION = 1,
    /* CMYK to CMYK only, one of the two: pure K stays pure K, or the K
     * plane is kept and the other inks fitted around it. */
    LINKCORE_PRESERVE_K_ONLY = 2,
    LINKCORE_PRESERVE_K_PLANE = 4
};

/* Builds the device link from the ICC profile in the file at `source` to the
 * one at `destination` (UTF-8 paths) and opens it: the link linkconvert
 * builds with --source SOURCE --to DESTINATION and the same intent and
 * flags (--intent, --bpc, --preserve-black), which converts to the bytes
 * linkconvert writes through it. The link is sampled from the profiles'
 * transform by Little CMS once, here, and then converts like any link.
 * NULL with the reason, as linkcore_open gives it, when a profile cannot be
 * read or stand at its end of a link, when the intent or flags are not ones
 * above, or when this library was built without Little CMS
 * (linkcore_builds_links_from_profiles). */
LINKCORE_API linkcore_link* linkcore_open_profiles(const char* source, const char* destination, int intent,
                                                   unsigned flags, char* error, size_t error_size);

/* The same from the profiles' bytes in memory, which are not kept. Reasons
 * name the profiles "<source>" and "<destination>", each reason the one at
 * fault. */
LINKCORE_API linkcore_link* linkcore_open_profiles_memory(const void* source, size_t source_size,
                                                          const void* destination, size_t destination_size,
                                                          int intent, unsigned flags, char* error,
                                                          size_t error_size);

/* 1 when this library builds links from profiles (it was built with Little
 * CMS), else 0. */
LINKCORE_API int linkcore_builds_links_from_profiles(void);

/* Releases the link; NULL is ignored. No conversion may be running on it. */
LINKCORE_API void linkcore_close(linkcore_link* link);

/* The samples of a pixel the link takes (1 to 8) and gives (0 to 8); 0 for a
 * NULL link. */
LINKCORE_API int linkcore_input_channels(const linkcore_link* link);
LINKCORE_API int linkcore_output_channels(const linkcore_link* link);

/* The colour spaces the link's header names for its input and its output, as
 * their four-character ICC signatures ("RGB ", "CMYK", "Lab ", "4CLR", ...),
 * a byte that is not printable ASCII as '?'. Valid while the link is open;
 * "" for a NULL link. */
LINKCORE_API const char* linkcore_input_space(const linkcore_link* link);
LINKCORE_API const char* linkcore_output_space(const linkcore_link* link);

/* The link's description (its 'desc' tag), "" when it has none. Valid while
 * the link is open. */
LINKCORE_API const char* linkcore_description(const linkcore_link* link);

/* Converts `pixels` pixels: 8-bit samples into 8-bit samples, 16-bit into
 * 16-bit, 8-bit into 16-bit (linkconvert --depth 16 on an 8-bit image: the
 * output curves' 16-bit results) and 16-bit into 8-bit (--depth 8 on a 16-bit
 * image). `in` and `out` must not overlap. LINKCORE_OK, or
 * LINKCORE_BAD_ARGUMENT with nothing written. */
LINKCORE_API int linkcore_convert8(const linkcore_link* link, const uint8_t* in, uint8_t* out, size_t pixels);
LINKCORE_API int linkcore_convert16(const linkcore_link* link, const uint16_t* in, uint16_t* out, size_t pixels);
LINKCORE_API int linkcore_convert8to16(const linkcore_link* link, const uint8_t* in, uint16_t* out, size_t pixels);
LINKCORE_API int linkcore_convert16to8(const linkcore_link* link, const uint16_t* in, uint8_t* out, size_t pixels);

/* Converts `rows` rows of `width` pixels of `in_bits`-bit samples (8 or 16)
 * into `out_bits`-bit samples, each row starting `in_stride` bytes after the
 * one before in `in` and `out_stride` bytes in `out` (0: right after it), for
 * images whose rows are padded or cut from a larger image. As the functions
 * above, row by row. Rows of no pixels (`width` 0), however many, convert
 * at once to nothing. */
LINKCORE_API int linkcore_convert_rows(const linkcore_link* link, int in_bits, const void* in, size_t in_stride,
                                       int out_bits, void* out, size_t out_stride, size_t width, size_t rows);

#ifdef __cplusplus
}
#endif

#endif /* LINKCORE_LINKCORE_H */
