/*
 * Builds small ICC device links in memory and gives the fuzz targets quiet output and a failure
 * check. buildDeviceLink gets the transform table from buildLutTag, then puts a 128-byte header
 * and a one-entry tag table before it, with every number big-endian as ICC requires. runLinks
 * keeps two such links until the process ends. The silencing calls change process-wide state, so
 * they belong before the first run.
 */
#include "FuzzSupport.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>


namespace linkfuzz {

namespace {

void ignoreTiffMessage(const char*, const char*, va_list) {}

// Writes the low `bytes` bytes, most significant first: 0x1234 with 2 appends 12 34. Higher bits
// are dropped.
void appendWord(Bytes& out, std::uint32_t value, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// Overwrites in place, so at + 4 must not pass the end of `out`.
void putWord(Bytes& out, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        out[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    }
}

// The colour space a header names for `channels` channels.
std::uint32_t spaceOf(int channels) {
    switch (channels) {
    case 1:
        return 0x47524159;  // 'GRAY'
    case 3:
        return 0x52474220;  // 'RGB '
    case 4:
        return 0x434D594B;  // 'CMYK'
    default:
        // 'nCLR', n a hexadecimal digit
        return static_cast<std::uint32_t>("0123456789ABCDEF"[channels & 15]) << 24 | 0x434C52;
    }
}

// Needs at least one input and two grid points, or `span` is zero and divides; a lut16 also needs
// two entries or more. A lut8 ignores `entries`, its curves having 256.
Bytes buildLutTag(bool lut16, int inputChannels, int outputChannels, int gridPoints, int entries) {
    const int width = lut16 ? 2 : 1;
    const std::uint32_t top = lut16 ? 65535 : 255;
    const int curveEntries = lut16 ? entries : 256;
    Bytes tag;
    appendWord(tag, lut16 ? 0x6D667432u : 0x6D667431u, 4);
    appendWord(tag, 0, 4);
    tag.push_back(static_cast<std::uint8_t>(inputChannels));
    tag.push_back(static_cast<std::uint8_t>(outputChannels));
    tag.push_back(static_cast<std::uint8_t>(gridPoints));
    tag.push_back(0);
    // Indices 0, 4 and 8 are the diagonal: 65536 is 1.0 in 16.16 fixed point, giving an identity
    // matrix.
    for (int i = 0; i < 9; ++i) {
        appendWord(tag, i % 4 == 0 ? 65536u : 0u, 4);
    }
    if (lut16) {
        appendWord(tag, static_cast<std::uint32_t>(entries), 2);
        appendWord(tag, static_cast<std::uint32_t>(entries), 2);
    }
    auto appendCurves = [&](int channels) {
        for (int c = 0; c < channels; ++c) {
            for (int e = 0; e < curveEntries; ++e) {
                // The last entry lands exactly on `top`. With 32 entries, entry 1 is 65535 / 31 =
                // 2114.
                appendWord(tag, static_cast<std::uint32_t>(e) * top / static_cast<std::uint32_t>(curveEntries - 1),
                           width);
            }
        }
    };
    appendCurves(inputChannels);
    std::size_t points = 1;
    for (int i = 0; i < inputChannels; ++i) {
        points *= static_cast<std::size_t>(gridPoints);
    }
    for (std::size_t point = 0; point < points; ++point) {
        for (int o = 0; o < outputChannels; ++o) {
            // Each output channel weighs the grid coordinates differently.
            std::size_t rest = point;
            // `point` is read as a number in base gridPoints, one digit per input, lowest first.
            std::uint32_t sum = 0;
            for (int i = 0; i < inputChannels; ++i) {
                const auto coordinate = static_cast<std::uint32_t>(rest % static_cast<std::size_t>(gridPoints));
                rest /= static_cast<std::size_t>(gridPoints);
                sum += coordinate * static_cast<std::uint32_t>(1 + (i + o) % 3);
            }
            // The largest possible sum, as no weight exceeds 3, so the subtraction below can't
            // wrap. For 3 inputs and 5 grid points it is 36; the last point sums to 24 and gives
            // 65535 - 43690 = 21845.
            const std::uint32_t span = static_cast<std::uint32_t>(gridPoints - 1) * 3 *
                                       static_cast<std::uint32_t>(inputChannels);
            appendWord(tag, top - sum * top / span, width);
        }
    }
    appendCurves(outputChannels);
    return tag;
}

}  // namespace

void silenceStdout() {
#ifdef _WIN32
    const char* const nowhere = "NUL";
#else
    const char* const nowhere = "/dev/null";
#endif
    // A failed freopen has already closed the old stream, hence the message on stderr and the
    // return before setvbuf.
    if (std::freopen(nowhere, "w", stdout) == nullptr) {
        std::fprintf(stderr, "cannot send standard output to %s\n", nowhere);
        return;
    }
    // Windows writes to a device unbuffered, a call for every character.
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
}

void silenceTiff() {
    TIFFSetErrorHandler(ignoreTiffMessage);
    TIFFSetWarningHandler(ignoreTiffMessage);
}

Bytes buildDeviceLink(bool lut16, int inputChannels, int outputChannels, int gridPoints, int entries,
                      std::uint32_t outputSpace) {
    const Bytes tag = buildLutTag(lut16, inputChannels, outputChannels, gridPoints, entries);
    Bytes profile(128, 0);
    putWord(profile, 8, 0x02100000);   // version 2.1
    putWord(profile, 12, 0x6C696E6B);  // 'link'
    putWord(profile, 16, spaceOf(inputChannels));
    putWord(profile, 20, outputSpace != 0 ? outputSpace : spaceOf(outputChannels));
    putWord(profile, 36, 0x61637370);  // 'acsp'
    appendWord(profile, 1, 4);
    appendWord(profile, 0x41324230, 4);  // 'A2B0'
    // The tag data starts after the header, the 4-byte count and one 12-byte entry: 128 + 4 + 12 =
    // 144.
    appendWord(profile, 144, 4);
    appendWord(profile, static_cast<std::uint32_t>(tag.size()), 4);
    profile.insert(profile.end(), tag.begin(), tag.end());
    // Patched last, once the full size is known.
    putWord(profile, 0, static_cast<std::uint32_t>(profile.size()));
    return profile;
}

const RunLinks& runLinks() {
    static const RunLinks links{{"rgb-cmyk.icc", buildDeviceLink(true, 3, 4, 5, 32)},
                                {"cmyk-cmyk.icc", buildDeviceLink(false, 4, 4, 3, 256)}};
    return links;
}

int runEntry(int (*entry)(int, char*[]), std::vector<std::string> words) {
    // The pointers refer into `words`, which is taken by value so the entry point gets writable
    // strings that live until it returns.
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const int exitCode = entry(static_cast<int>(words.size()), argv.data());
    check(exitCode == 0 || exitCode == 1, "exit code 0 or 1");
    return exitCode;
}

// Unlike assert, this still acts when NDEBUG is defined.
void check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

}  // namespace linkfuzz
