// Runs one conversion job with an output compression and format chosen on
// its command line, for timing the output codecs and BigTIFF outputs that no
// program offers yet. Apart from those choices the output is linkapply's
// (its samples, depth, resolution and tags); threads and kernel come from
// LINK_THREADS and LINK_KERNEL as for the programs.
//
// Usage: convert_with_policy [-c CODEC] [-p 0|1] [-l LEVEL] [-8 auto|yes|no] in.tif out.tif link.icc
//   -c  an output codec by its option name: none, lzw, deflate, zstd or packbits
//       (default lzw)
//   -p  horizontal predictor off or on, for lzw, deflate and zstd (default 1)
//   -l  level of deflate (1-9) or zstd (1-22) (default: the codec's own)
//   -8  BigTIFF: auto (when the output could pass 4 GiB), yes or no (default auto)
// Exit code 0 after a complete conversion, 1 after a failure, 2 for a wrong call.
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Codecs.h"
#include "ConversionJob.h"
#include "LinkApplyPolicy.h"
#include "MessageSink.h"
#include "RunSettings.h"

namespace {

int usage(const char* problem) {
    std::string codecs;
    for (const linktiff::OutputCodec& codec : linktiff::outputCodecs()) {
        codecs += (codecs.empty() ? "" : "|") + std::string(codec.option);
    }
    std::fprintf(stderr,
                 "convert_with_policy: %s\n"
                 "Usage: convert_with_policy [-c %s] [-p 0|1] [-l LEVEL]"
                 " [-8 auto|yes|no] in.tif out.tif link.icc\n",
                 problem, codecs.c_str());
    return 2;
}

bool compressionNamed(const std::string& name, std::uint16_t& compression) {
    const linktiff::OutputCodec* codec = linktiff::outputCodecNamed(name);
    if (codec == nullptr) {
        return false;
    }
    compression = codec->compression;
    return true;
}

bool bigTiffNamed(const std::string& name, linktiff::BigTiff& bigTiff) {
    if (name == "auto") {
        bigTiff = linktiff::BigTiff::Auto;
    } else if (name == "yes") {
        bigTiff = linktiff::BigTiff::Yes;
    } else if (name == "no") {
        bigTiff = linktiff::BigTiff::No;
    } else {
        return false;
    }
    return true;
}

bool wholeNumber(const char* text, int& value) {
    char* end = nullptr;
    const long number = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || number < -1000 || number > 1000) {
        return false;
    }
    value = static_cast<int>(number);
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    linktiff::OutputPolicy policy = linkapply::linkApplyPolicy();
    policy.tags.bigTiff = linktiff::BigTiff::Auto;
    policy.progress = false;
    int argument = 1;
    for (; argument + 1 < argc && argv[argument][0] == '-' && std::strlen(argv[argument]) == 2; argument += 2) {
        const std::string value = argv[argument + 1];
        int number = 0;
        switch (argv[argument][1]) {
        case 'c':
            if (!compressionNamed(value, policy.tags.compression)) {
                return usage(("unknown compression " + value).c_str());
            }
            break;
        case 'p':
            if (value != "0" && value != "1") {
                return usage("-p takes 0 or 1");
            }
            policy.tags.predictor = value == "1";
            break;
        case 'l':
            if (!wholeNumber(value.c_str(), number)) {
                return usage("-l takes a whole number");
            }
            policy.tags.compressionLevel = number;
            break;
        case '8':
            if (!bigTiffNamed(value, policy.tags.bigTiff)) {
                return usage("-8 takes auto, yes or no");
            }
            break;
        default:
            return usage((std::string("unknown option ") + argv[argument]).c_str());
        }
    }
    if (argc - argument != 3) {
        return usage("three paths wanted: in.tif out.tif link.icc");
    }
    linktiff::ConversionJob job;
    job.inputPath = argv[argument];
    job.outputPath = argv[argument + 1];
    job.profilePath = argv[argument + 2];
    job.policy = policy;
    job.threads = programsupport::threadsFromEnvironment();
    job.kernelRequest = programsupport::kernelRequestFromEnvironment();
    linkcore::StandardStreamsSink sink("convert_with_policy");
    return linktiff::runConversionJob(job, sink).converted ? 0 : 1;
}
