// A device link loaded once for many conversion jobs: its header and its
// transform, ready for 8-bit and 16-bit input (and CIELab input, where the
// link's input may be Lab), shared read-only by jobs that may run on several
// threads at once.
#pragma once

#include <string>
#include <vector>

#include "LinkHeader.h"
#include "LinkTransform.h"
#include "MessageSink.h"
#include "ProfileRecord.h"

namespace linktiff {

class LoadedLink {
public:
    // The transform's messages (the loading's identifiers and reasons) go to
    // `sink`, which must outlive the link.
    explicit LoadedLink(linkcore::MessageSink& sink) : transform_(sink), sink_(sink) {}

    // Reads the profile at `path` once and loads its transform with the
    // kernel `kernelRequest` names (empty: the fastest, measured). False when
    // the link cannot be used: the sink has had the identifiers and the
    // reason, as the documented programs print them.
    bool load(const std::string& path, const std::string& kernelRequest);

    const std::string& path() const { return path_; }
    const linkcore::LinkHeader& header() const { return header_; }
    // The names the link gives its output colorants; empty when it has none.
    const std::vector<std::string>& outputColorantNames() const { return colorantNames_; }
    // What the link records of itself and of the profiles it was made from.
    const linkcore::ProfileRecord& record() const { return record_; }
    // The transform, prepared for every input format a job may bring; a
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
