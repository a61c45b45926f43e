// Measures links built from profiles against the profiles' own transform in
// floating point, for choosing the links' form and for comparing with
// other tools (bench/profile-accuracy.sh). A bench tool, not a program: it
// is not installed.
//
// Usage:
//   profile_accuracy forms [RECIPE] [--grids N,N,...] [--forms v4,v2,prelinear,optimised] SRC DST
//       one line per form (version 4, version 2, version 4 with Little CMS's
//       pre-linearisation, version 4 sampled from the transform Little CMS
//       optimised) and grid size: the link's size, its accuracy
//       (mean, p95 and max dE2000 on the regular grid, the grid points and
//       the cell centres) and the engine's time per 8-bit pixel on noise
//       and on a smooth image
//   profile_accuracy link [RECIPE] [--grid N] [--v2] [--prelinear] [--optimised] SRC DST OUT.icc
//       writes the link buildLink makes (in the form given)
//   profile_accuracy samples [--colour V,V,...] CHANNELS BITS OUT.tif
//       writes the regular grid of the check (or the one colour, 8-bit
//       values) as an uncompressed TIFF: 1 channel grey, 3 RGB, 4 CMYK
//   profile_accuracy compare [RECIPE] [--each] SRC DST IN.tif OUT.tif
//       compares OUT.tif, any conversion of IN.tif from SRC to DST, with the
//       profiles' transform: count, mean, p95 and max dE2000 as one line of
//       JSON; with --each also every colour (input, output, reference, in
//       percent of each channel's scale)
// RECIPE: --intent perceptual|relative|saturation|absolute, --bpc,
// --preserve-black none|k-only|k-plane.
#include <tiffio.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "LinkAccuracy.h"
#include "LinkBuilder.h"
#include "LinkTransform.h"
#include "ProfileReference.h"

namespace {

using linkprofiles::AccuracySet;

// Returns 2, so that a wrong call can end with "return usage(...)" and leave an exit code distinct
// from the 1 that the commands return for a failure.
int usage(const std::string& problem) {
    std::fprintf(stderr, "profile_accuracy: %s (see the head of bench/profile_accuracy.cpp)\n", problem.c_str());
    return 2;
}

// Splits the text at its commas and reads each part with atoi, so "17,33" gives 17 and 33. The
// result holds at least one number: empty text gives a single 0, not an empty list.
std::vector<int> numbers(const std::string& text) {
    std::vector<int> values;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        values.push_back(std::atoi(part.c_str()));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return values;
}

// Filled by parse for whichever command was named. Each command reads the fields it needs and
// ignores the others without a message: runForms, for example, uses grids and forms but not form.
struct Options {
    linkprofiles::LinkRecipe recipe;
    linkprofiles::LinkForm form;
    // Empty when --grids was not given; runForms then takes 17 and 33.
    std::vector<int> grids;
    std::string forms = "v4,v2,prelinear,optimised";
    // Empty when --colour was not given; runSamples then writes the whole regular grid.
    std::vector<int> colour;
    bool each = false;
    // Arguments that are not options, in the order given. Each command checks their number itself
    // and refers to them by position.
    std::vector<std::string> positional;
};

// Reads from argv[2] on, because argv[1] is the command. Options and paths may be mixed in any
// order. On false, problem holds the text for usage and options may be half filled.
bool parse(int argc, char* argv[], Options& options, std::string& problem) {
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        // An option that needs a value but stands last fails its own test because of this flag and
        // drops through to the "--" branch, so a final "--intent" is reported as an unknown
        // option.
        const bool hasValue = i + 1 < argc;
        if (argument == "--intent" && hasValue) {
            if (!linkprofiles::intentFromName(argv[++i], options.recipe.intent)) {
                problem = "unknown intent";
                return false;
            }
        } else if (argument == "--preserve-black" && hasValue) {
            if (!linkprofiles::preserveBlackFromName(argv[++i], options.recipe.preserveBlack)) {
                problem = "unknown black preservation";
                return false;
            }
        } else if (argument == "--bpc") {
            options.recipe.blackPointCompensation = true;
        } else if (argument == "--grids" && hasValue) {
            options.grids = numbers(argv[++i]);
        } else if (argument == "--forms" && hasValue) {
            options.forms = argv[++i];
        } else if (argument == "--grid" && hasValue) {
            // One number sets all three grid sizes, so that it applies whatever the number of
            // channels of the source profile.
            options.form.pointsOneInput = options.form.pointsUpToThree = options.form.pointsFromFour =
                std::atoi(argv[++i]);
        } else if (argument == "--v2") {
            options.form.version4 = false;
        } else if (argument == "--prelinear") {
            options.form.preLinearised = true;
        } else if (argument == "--optimised") {
            options.form.optimisedTransform = true;
        } else if (argument == "--colour" && hasValue) {
            options.colour = numbers(argv[++i]);
        } else if (argument == "--each") {
            options.each = true;
        } else if (argument.rfind("--", 0) == 0) {
            // The search from position 0 matches only a leading "--". An argument with a single
            // dash is therefore taken as a path.
            problem = "unknown option " + argument;
            return false;
        } else {
            options.positional.push_back(argument);
        }
    }
    return true;
}

std::string setFigures(const AccuracySet& set) {
    char text[96];
    std::snprintf(text, sizeof text, "%.2f | %.2f | %.2f", set.mean, set.p95, set.max);
    return text;
}

// Nanoseconds per pixel of the 8-bit conversion, the fastest of a few runs.
double nanosecondsPerPixel(const linkcore::LinkTransform& transform, const std::vector<std::uint8_t>& input) {
    // The pixel count follows from the input's length, so the input must be made for this
    // transform's channel count: 3,145,728 bytes with 3 channels are 1,048,576 pixels.
    const std::size_t m = static_cast<std::size_t>(transform.inputChannels());
    const std::size_t pixels = input.size() / m;
    std::vector<std::uint8_t> output(pixels * static_cast<std::size_t>(transform.outputChannels()));
    // Larger than any real time, so that the first run replaces it.
    double best = 1e30;
    // Interruptions and cold caches only add time, so the smallest of the nine runs is the least
    // disturbed one. A mean would carry the disturbances along.
    for (int run = 0; run < 9; ++run) {
        const auto start = std::chrono::steady_clock::now();
        transform.convertPixels(input.data(), output.data(), pixels);
        const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
        best = std::min(best, spent.count() / static_cast<double>(pixels));
    }
    return best;
}

// A million pixels: noise, where no two neighbours share a cell, and a
// smooth image, where they mostly do.
void speedImages(std::size_t channels, std::vector<std::uint8_t>& noise, std::vector<std::uint8_t>& smooth) {
    // 1,048,576 pixels, which is 1024 by 1024; the smooth image relies on this when it takes x and
    // y from the pixel index.
    const std::size_t pixels = 1U << 20;
    // The fixed seed gives every form and grid size the same noise for the same channel count, so
    // that their times can be compared.
    std::mt19937 random(12345);
    noise.resize(pixels * channels);
    for (std::uint8_t& value : noise) {
        value = static_cast<std::uint8_t>(random() & 0xFF);
    }
    smooth.resize(pixels * channels);
    for (std::size_t p = 0; p < pixels; ++p) {
        const std::size_t x = p % 1024;
        const std::size_t y = p / 1024;
        for (std::size_t c = 0; c < channels; ++c) {
            // Even channels follow x and odd ones y, rising one level every four pixels. Each
            // channel starts 16 levels above the one before, and the remainder wraps the top:
            // channel 1 at y = 1023 gives (1023 + 64) / 4 = 271, which becomes 15.
            smooth[p * channels + c] = static_cast<std::uint8_t>(((c % 2 == 0 ? x : y) + 64 * c) / 4 % 256);
        }
    }
}

// Builds, measures and times one link in memory for each pair of form and grid size, and prints
// its row at once. The first link that cannot be built or measured ends the run with 1; the rows
// before it have already been printed.
int runForms(const Options& options) {
    if (options.positional.size() != 2) {
        return usage("forms takes SRC DST");
    }
    const linkcore::ProfileBytes source = linkcore::ProfileBytes::readFile(options.positional[0]);
    const linkcore::ProfileBytes destination = linkcore::ProfileBytes::readFile(options.positional[1]);
    linkcore::StandardStreamsSink sink("profile_accuracy");
    const std::vector<int> grids = options.grids.empty() ? std::vector<int>{17, 33} : options.grids;
    // A form's name in --forms and in the table, with the three switches that are copied into the
    // LinkForm.
    struct Kind {
        const char* name;
        bool version4;
        bool preLinearised;
        bool optimised;
    };
    const Kind all[] = {{"v4", true, false, false},
                        {"v2", false, false, false},
                        {"prelinear", true, true, false},
                        {"optimised", true, false, true}};
    std::vector<Kind> kinds;
    for (const Kind& kind : all) {
        // The commas around both texts make only whole names match: ",v2," is found in ",v4,v2,",
        // while a shortened name finds nothing. Rows come in the order of the table above, not
        // that of the command line, and names not in it are passed over.
        if (("," + options.forms + ",").find("," + std::string(kind.name) + ",") != std::string::npos) {
            kinds.push_back(kind);
        }
    }
    std::printf("| form | grid | bytes | regular mean | p95 | max | nodes mean | p95 | max | centres mean | p95 | max "
                "| ns/px noise | ns/px smooth |\n|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const Kind& kind : kinds) {
        for (const int grid : grids) {
            // A new form for every row, so that nothing carries over from the row before. The form
            // set by --grid, --v2, --prelinear and --optimised plays no part here.
            linkprofiles::LinkForm form;
            form.pointsOneInput = form.pointsUpToThree = form.pointsFromFour = grid;
            form.version4 = kind.version4;
            form.preLinearised = kind.preLinearised;
            form.optimisedTransform = kind.optimised;
            std::vector<std::uint8_t> bytes;
            std::string reason;
            if (!linkprofiles::buildLink(source, destination, options.recipe, form, bytes, reason)) {
                // Messages go to stderr, so that stdout holds nothing but the table when it is
                // redirected.
                std::fprintf(stderr, "profile_accuracy: %s\n", reason.c_str());
                return 1;
            }
            const linkcore::ProfileBytes link = linkcore::ProfileBytes::fromMemory(bytes.data(), bytes.size(), "link");
            linkprofiles::LinkAccuracy accuracy;
            if (!linkprofiles::measureAccuracy(link, source, destination, options.recipe, sink, accuracy)) {
                return 1;
            }
            // Declared before the transform that is given it, so that it is destroyed after it.
            linkcore::SilentSink quiet;
            linkcore::LinkTransform transform(quiet);
            // A link from a grey profile has a single input channel, so the minimum is lowered
            // before the link is loaded.
            transform.setMinimumInputChannels(1);
            transform.load(link, 1);
            std::vector<std::uint8_t> noise;
            std::vector<std::uint8_t> smooth;
            // The images can only be made once the link is loaded, as their size depends on its
            // input channels.
            speedImages(static_cast<std::size_t>(transform.inputChannels()), noise, smooth);
            std::printf("| %s | %d | %zu | %s | %s | %s | %.1f | %.1f |\n", kind.name, grid, bytes.size(),
                        setFigures(accuracy.regular).c_str(), setFigures(accuracy.nodes).c_str(),
                        setFigures(accuracy.centres).c_str(), nanosecondsPerPixel(transform, noise),
                        nanosecondsPerPixel(transform, smooth));
            // Shows each row as soon as it is measured, even when stdout goes to a file or pipe
            // and would otherwise be held in a buffer.
            std::fflush(stdout);
        }
    }
    return 0;
}

// The link is complete in memory before the output is opened, so a failed build leaves an existing
// OUT.icc as it was.
int runLink(const Options& options) {
    if (options.positional.size() != 3) {
        return usage("link takes SRC DST OUT.icc");
    }
    std::vector<std::uint8_t> bytes;
    std::string reason;
    if (!linkprofiles::buildLink(linkcore::ProfileBytes::readFile(options.positional[0]),
                                 linkcore::ProfileBytes::readFile(options.positional[1]), options.recipe,
                                 options.form, bytes, reason)) {
        std::fprintf(stderr, "profile_accuracy: %s\n", reason.c_str());
        return 1;
    }
    std::FILE* file = std::fopen(options.positional[2].c_str(), "wb");
    // The order matters: the file is tested before it is written to, and fclose comes last because
    // buffered bytes may reach the disk only then, so a full disk may show up only in its result.
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fclose(file) != 0) {
        std::fprintf(stderr, "profile_accuracy: %s cannot be written\n", options.positional[2].c_str());
        return 1;
    }
    return 0;
}

// Writes an image one row high with one pixel per colour. Once another tool has converted it,
// runCompare can take this image as IN.tif and the result as OUT.tif.
int runSamples(const Options& options) {
    if (options.positional.size() != 3) {
        return usage("samples takes CHANNELS BITS OUT.tif");
    }
    const int channels = std::atoi(options.positional[0].c_str());
    const int bits = std::atoi(options.positional[1].c_str());
    if ((channels != 1 && channels != 3 && channels != 4) || (bits != 8 && bits != 16)) {
        return usage("samples takes 1, 3 or 4 channels of 8 or 16 bits");
    }
    std::vector<std::uint16_t> inputs;
    if (options.colour.empty()) {
        inputs = linkprofiles::regularGridInputs(channels);
    } else if (static_cast<int>(options.colour.size()) == channels) {
        for (const int value : options.colour) {
            // 257 maps the 8-bit scale exactly onto the 16-bit one: 255 * 257 = 65535, and 200
            // becomes 51400.
            inputs.push_back(static_cast<std::uint16_t>(value * 257));
        }
    } else {
        return usage("--colour takes one value per channel");
    }
    // The samples are interleaved, so each run of as many values as there are channels is one
    // pixel.
    const std::size_t pixels = inputs.size() / static_cast<std::size_t>(channels);
    TIFF* tiff = TIFFOpen(options.positional[2].c_str(), "w");
    if (tiff == nullptr) {
        return 1;
    }
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(pixels));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 1U);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(channels));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(bits));
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1U);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
                 channels == 1 ? PHOTOMETRIC_MINISBLACK : channels == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_SEPARATED);
    // The separated photometric alone does not say which inks the channels are; this tag names
    // them as CMYK.
    if (channels == 4) {
        TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK);
    }
    bool written = false;
    if (bits == 16) {
        written = TIFFWriteScanline(tiff, inputs.data(), 0, 0) == 1;
    } else {
        std::vector<std::uint8_t> row(inputs.size());
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            // Undoes the widening exactly for values given with --colour: 51400 / 257 = 200.
            row[i] = static_cast<std::uint8_t>(inputs[i] / 257);
        }
        written = TIFFWriteScanline(tiff, row.data(), 0, 0) == 1;
    }
    TIFFClose(tiff);
    return written ? 0 : 1;
}

// Every sample of a single-strip contiguous image on the 16-bit scale.
bool readSamples(const std::string& path, int& channels, std::vector<std::uint16_t>& samples) {
    // Appends the samples row by row, interleaved, and hands back the file's channel count so that
    // the caller can check it against the profiles.
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr) {
        return false;
    }
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t perPixel = 0;
    std::uint16_t bits = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    // The defaulted calls supply the TIFF defaults, 1 sample and 1 bit, when a file leaves these
    // tags out. A missing depth therefore reads as 1 bit and is refused below.
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &perPixel);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    channels = perPixel;
    const std::size_t rowSamples = static_cast<std::size_t>(width) * perPixel;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize(tiff)));
    samples.clear();
    // With any other depth the loop is skipped and false is returned. All failures after opening
    // are carried in ok rather than returned at once, so that TIFFClose is reached.
    bool ok = bits == 8 || bits == 16;
    for (std::uint32_t y = 0; ok && y < height; ++y) {
        ok = TIFFReadScanline(tiff, row.data(), y, 0) == 1;
        for (std::size_t i = 0; ok && i < rowSamples; ++i) {
            if (bits == 8) {
                samples.push_back(static_cast<std::uint16_t>(row[i] * 257));
            } else {
                std::uint16_t value = 0;
                // The buffer holds bytes, so two are copied into a value instead of being read
                // through a cast pointer. The library has already put them in the machine's byte
                // order.
                std::memcpy(&value, row.data() + 2 * i, 2);
                samples.push_back(value);
            }
        }
    }
    TIFFClose(tiff);
    return ok;
}

int runCompare(const Options& options) {
    if (options.positional.size() != 4) {
        return usage("compare takes SRC DST IN.tif OUT.tif");
    }
    linkcore::StandardStreamsSink sink("profile_accuracy");
    linkprofiles::ProfileReference reference;
    if (!reference.open(linkcore::ProfileBytes::readFile(options.positional[0]),
                        linkcore::ProfileBytes::readFile(options.positional[1]), options.recipe, sink)) {
        return 1;
    }
    int inChannels = 0;
    int outChannels = 0;
    std::vector<std::uint16_t> inputs;
    std::vector<std::uint16_t> outputs;
    // Evaluated from left to right: the channel counts are compared only after both images have
    // been read. IN.tif must have the source profile's channels and OUT.tif the destination's.
    if (!readSamples(options.positional[2], inChannels, inputs) ||
        !readSamples(options.positional[3], outChannels, outputs) || inChannels != reference.inputChannels() ||
        outChannels != reference.outputChannels()) {
        std::fprintf(stderr, "profile_accuracy: the images cannot be read, or do not fit the profiles\n");
        return 1;
    }
    const AccuracySet set = linkprofiles::compareWithReference(reference, inputs, outputs);
    std::printf("{\"colours\": %zu, \"mean\": %.4f, \"p95\": %.4f, \"max\": %.4f}\n", set.colours, set.mean,
                set.p95, set.max);
    if (options.each) {
        const std::size_t m = static_cast<std::size_t>(inChannels);
        const std::size_t n = static_cast<std::size_t>(outChannels);
        const std::size_t pixels = inputs.size() / m;
        // The reference works on fractions from 0 to 1, so the 16-bit samples are divided by 65535
        // on the way in and its results multiplied by 100 for printing.
        std::vector<double> device(pixels * m);
        for (std::size_t i = 0; i < device.size(); ++i) {
            device[i] = inputs[i] / 65535.0;
        }
        std::vector<double> expected(pixels * n);
        reference.transform(device.data(), expected.data(), pixels);
        // The index p stands for the same colour in the input, the output and the reference, so
        // the two images must hold their pixels in the same order.
        for (std::size_t p = 0; p < pixels; ++p) {
            std::string line;
            for (std::size_t c = 0; c < m; ++c) {
                // The input is shown as 8-bit values, so 51400 appears as 200.
                line += (c == 0 ? "" : " ") + std::to_string(inputs[p * m + c] / 257);
            }
            line += " ->";
            char value[32];
            for (std::size_t c = 0; c < n; ++c) {
                // The output is shown in percent of the 16-bit scale: 32896 gives 50.2.
                std::snprintf(value, sizeof value, " %.1f", outputs[p * n + c] * 100.0 / 65535.0);
                line += value;
            }
            line += " % | profiles";
            for (std::size_t c = 0; c < n; ++c) {
                std::snprintf(value, sizeof value, " %.1f", expected[p * n + c] * 100.0);
                line += value;
            }
            // The line is passed as an argument, not as the format, so the percent sign it already
            // contains is printed as it stands.
            std::printf("%s %%\n", line.c_str());
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        return usage("no command");
    }
    Options options;
    std::string problem;
    // All options are read before the command is looked at, so a bad option is reported even when
    // the command is unknown too.
    if (!parse(argc, argv, options, problem)) {
        return usage(problem);
    }
    const std::string command = argv[1];
    if (command == "forms") {
        return runForms(options);
    }
    if (command == "link") {
        return runLink(options);
    }
    if (command == "samples") {
        return runSamples(options);
    }
    if (command == "compare") {
        return runCompare(options);
    }
    return usage("unknown command " + command);
}
