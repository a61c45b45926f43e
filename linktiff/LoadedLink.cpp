#include "LoadedLink.h"

#include "ColorantTable.h"
#include "ColourSpaces.h"
#include "ProfileBytes.h"

namespace linktiff {

bool LoadedLink::load(const std::string& path, const std::string& kernelRequest) {
    path_ = path;
    const linkcore::ProfileBytes profile = linkcore::ProfileBytes::readFile(path);
    header_ = linkcore::LinkHeader::of(profile);
    if (!linkcore::checkDeviceLinkClass(path, header_, sink_)) {
        return false;
    }
    colorantNames_ = linkcore::outputColorantNames(profile);
    record_ = linkcore::readProfileRecord(profile);
    transform_.setKernelRequest(kernelRequest);
    // Jobs convert through the plan only, never by scanline, so the
    // transform needs no scanline buffers.
    if (transform_.load(profile, 0) == 0) {
        return false;
    }
    // Built now, once, for every input format: jobs on several threads share
    // the transform and must not change it. Lab samples reach only links
    // whose input may be Lab. A format without its tables fails job by job.
    const bool labInput =
        !linkcore::kindsContradict(linkcore::ColourKind::Lab, linkcore::kindOfIccSpace(header_.inputSpace));
    for (const linkcore::SampleFormat format : linkcore::kInputFormats) {
        if (format.lab == linkcore::LabEncoding::None || labInput) {
            transform_.prepareInput(format);
        }
    }
    return true;
}

}  // namespace linktiff
