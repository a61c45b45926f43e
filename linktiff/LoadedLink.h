// A device link loaded for conversion jobs: its header, what it records of
// itself, the names of its output colorants and its transform. The one way a
// link is loaded: a program that converts many files loads it once, ready
// for every input format, and its jobs share it read-only on several threads;
// a job given no link loads its own, with only what its image needs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "EngineLimits.h"
#include "LinkHeader.h"
#include "LinkTransform.h"
#include "MessageSink.h"
#include "ProfileBytes.h"
#include "ProfileRecord.h"
#include "SampleFormat.h"

namespace linktiff {

// What a load reads from the profile besides its transform, and what it
// readies.
struct LinkLoading {
    // The kernel that converts (see LinkTransform::setKernelRequest); empty
    // for the fastest, measured on the link.
    std::string kernelRequest;
    // Pixels of the scanlines the transform's convertLine takes (0: none).
    // Jobs convert through the plan alone; one that loads its own link asks
    // for its image's width all the same, so that an image whose scanlines
    // cannot be had is refused as the documented programs refuse it, when
    // the link is loaded.
    std::int32_t pixelsPerLine = 0;
    // The names of the output colorants, and the link's record of itself and
    // of its sources; without them the link reads as having none.
    bool colorantNames = true;
    bool record = true;
    // The fewest input channels the link may take (see
    // LinkTransform::setMinimumInputChannels): linkapply and cmyklink keep
    // their refusal of links of fewer than three; linkconvert takes grey and
    // two-ink links from one input up.
    int minimumInputChannels = linkcore::kDefaultMinInputChannels;
    // The transform is made ready for every input format a job may bring,
    // now and once, so that jobs on several threads can share it; otherwise
    // prepareInput readies each format when it is needed.
    bool everyInputFormat = true;
};

class LoadedLink {
public:
    // The transform's messages (the loading's identifiers and reasons) go to
    // `sink`, which must outlive the link.
    explicit LoadedLink(linkcore::MessageSink& sink) : transform_(sink), sink_(sink) {}

    // Reads the profile at `path` once and loads what `loading` asks for.
    // False when the link cannot be used: the sink has had the identifiers
    // and the reason, as the documented programs print them.
    bool load(const std::string& path, const LinkLoading& loading);
    // The same from bytes in memory (a link built from profiles), named by
    // the bytes' name.
    bool load(const linkcore::ProfileBytes& profile, const LinkLoading& loading);
    // Everything, ready for every input format, with the kernel
    // `kernelRequest` names, for links of `minimumInputChannels` inputs and
    // more.
    bool load(const std::string& path, const std::string& kernelRequest,
              int minimumInputChannels = linkcore::kDefaultMinInputChannels);

    // Makes the transform ready for samples of `format` (see
    // LinkTransform::prepareInput). Not while jobs share the link.
    bool prepareInput(linkcore::SampleFormat format) { return transform_.prepareInput(format); }

    // The link's file, or the name of bytes loaded from memory.
    const std::string& path() const { return path_; }
    const linkcore::LinkHeader& header() const { return header_; }
    // The names the link gives its output colorants; empty when it has none.
    const std::vector<std::string>& outputColorantNames() const { return colorantNames_; }
    // What the link records of itself and of the profiles it was made from.
    const linkcore::ProfileRecord& record() const { return record_; }
    // The transform, prepared for the input formats the load readied; a
    // format it could not be prepared for has no converter.
    const linkcore::LinkTransform& transform() const { return transform_; }

private:
    std::string path_;
    linkcore::LinkHeader header_;
    std::vector<std::string> colorantNames_;
    linkcore::ProfileRecord record_;
    linkcore::LinkTransform transform_;
    linkcore::MessageSink& sink_;
};

}  // namespace linktiff
