// Shared by the targets that run a program's conversion job: the job's
// files in memory (the fuzzer's bytes as the input image, the output), so
// that a run touches no file, the links loaded once, and the checks every
// job's result must pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "ConversionJob.h"
#include "EngineLimits.h"
#include "FuzzSupport.h"
#include "JobFiles.h"
#include "LoadedLink.h"
#include "MessageSink.h"
#include "ProfileBytes.h"
#include "RunSettings.h"
#include "TiffInput.h"

namespace linkfuzz {

// The names the jobs give their input and output in messages.
inline const char* const kInputName = "input.tif";
inline const char* const kOutputName = "output.tif";

// The jobs' files, reading `size` bytes at `data` as the input image. One
// job at a time.
inline linktiff::MemoryJobFiles& jobFiles(const std::uint8_t* data, std::size_t size) {
    static linktiff::MemoryJobFiles files;
    files.setInput(data, size);
    return files;
}

// Bands of rows a job converts before it is stopped, as a user stops a run.
// A compressed input may claim many times the pixels its bytes hold, and
// converting megapixels under the sanitizers takes seconds, which would slow
// the fuzzer to a crawl; every check, refusal and layout is met before the
// first band, and the bands after the first add nothing new.
constexpr int kMostBands = 8;

// A job over those files (given the link it converts through), stopped
// after kMostBands bands.
inline linktiff::ConversionJob memoryJob(linktiff::MemoryJobFiles& files) {
    linktiff::ConversionJob job;
    job.inputPath = kInputName;
    job.outputPath = kOutputName;
    job.files = &files;
    auto asked = std::make_shared<int>(0);
    job.stopRequested = [asked] { return ++*asked > kMostBands; };
    return job;
}

// A link loaded once, as a program that converts many files loads its link:
// ready for every input format, with the kernel LINK_KERNEL asks for (the
// fastest measured when it asks for none), from `minimumInputChannels`
// inputs up. The jobs of the runs then share it: loading a link builds its
// tables and times its kernels, which would take most of each run, and
// nothing of it depends on the image beyond what the input layer checks
// first.
inline std::unique_ptr<linktiff::LoadedLink> loadLink(const std::string& name, const Bytes& bytes,
                                                      int minimumInputChannels, linkcore::MessageSink& sink) {
    linktiff::LinkLoading loading;
    loading.kernelRequest = programsupport::kernelRequestFromEnvironment();
    loading.minimumInputChannels = minimumInputChannels;
    auto link = std::make_unique<linktiff::LoadedLink>(sink);
    check(link->load(linkcore::ProfileBytes::fromMemory(bytes.data(), bytes.size(), name), loading),
          "every fixed link loads");
    return link;
}

// The run links, loaded so for linkapply and cmyklink, which take links of
// three inputs and more.
struct LoadedRunLinks {
    linkcore::SilentSink sink;
    std::unique_ptr<linktiff::LoadedLink> rgbToCmyk;
    std::unique_ptr<linktiff::LoadedLink> cmykToCmyk;
};
inline const LoadedRunLinks& loadedRunLinks() {
    static const std::unique_ptr<LoadedRunLinks> links = [] {
        auto loaded = std::make_unique<LoadedRunLinks>();
        const RunLinks& bytes = runLinks();
        loaded->rgbToCmyk = loadLink(bytes.rgbToCmyk.name, bytes.rgbToCmyk.bytes,
                                     linkcore::kDefaultMinInputChannels, loaded->sink);
        loaded->cmykToCmyk = loadLink(bytes.cmykToCmyk.name, bytes.cmykToCmyk.bytes,
                                      linkcore::kDefaultMinInputChannels, loaded->sink);
        return loaded;
    }();
    return *links;
}

// Whether a page of the input claims rows wider than the targets convert.
// The input layer lets a file claim 65536 times its bytes, and the job holds
// whole rows: a few kilobytes claiming a row of 50 million pixels take
// hundreds of megabytes, and a second under the sanitizers, before the short
// read fails them. Rows up to this width meet every check and layout.
constexpr std::uint32_t kWidestRow = 1 << 16;
inline bool tooWide(linktiff::MemoryJobFiles& files) {
    const linktiff::TiffMessageTarget messages;  // outlives the reading
    for (const linktiff::PageSize& page : linktiff::readPageSizes(kInputName, messages, 1 << 16, files)) {
        if (page.width > kWidestRow) {
            return true;
        }
    }
    return false;
}

inline void checkResult(const linktiff::JobResult& result) {
    check(result.converted == (result.identifier == nullptr) || result.stopped, "a job fails with an identifier");
    check(!result.outputError, "an output in memory never fails as a file does");
}

}  // namespace linkfuzz
