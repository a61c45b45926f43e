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

/* The library's version, "MAJOR.MINOR.PATCH": the one it was built as, which
 * may be newer than the header a program was compiled with. */
LINKCORE_API const char* linkcore_version(void);

#ifdef __cplusplus
}
#endif

#endif /* LINKCORE_LINKCORE_H */
