/*
 * Loads a device link in a fixed order: the profile's bytes, its header, the class check, the
 * optional names and record, the transform, and last the input formats. The overloads of load
 * funnel into the one that takes bytes, where a refusal by the class check or by the transform
 * ends the load with false. OneLink wraps a link loaded elsewhere and gives the same answer for
 * each image.
 */
#include "LoadedLink.h"

#include "LinkChooser.h"

#include "ColorantTable.h"
#include "ColourSpaces.h"
#include "ProfileBytes.h"

namespace linktiff {

bool LoadedLink::load(const std::string& path, const LinkLoading& loading) {
    // The profile is read once; its header, its record and its transform come
    // from the same bytes.
    return load(linkcore::ProfileBytes::readFile(path), loading);
}

bool LoadedLink::load(const linkcore::ProfileBytes& profile, const LinkLoading& loading) {
    path_ = profile.name();
    header_ = linkcore::LinkHeader::of(profile);
    if (!linkcore::checkDeviceLinkClass(path_, header_, sink_)) {
        return false;
    }
    // Left untouched when not asked for, so a new link then reads as having no names.
    if (loading.colorantNames) {
        colorantNames_ = linkcore::outputColorantNames(profile);
    }
    if (loading.record) {
        record_ = linkcore::readProfileRecord(profile);
    }
    transform_.setKernelRequest(loading.kernelRequest);
    transform_.setMinimumInputChannels(loading.minimumInputChannels);
    if (transform_.load(profile, loading.pixelsPerLine) == 0) {
        return false;
    }
    // Has to follow the transform's load, because the count of input channels is asked of the
    // transform.
    if (loading.everyInputFormat) {
        // Lab samples reach only links whose input may be Lab. A format
        // without its tables fails job by job.
        const bool labInput =
            !linkcore::kindsContradict(linkcore::ColourKind::Lab,
                                       linkcore::kindOfLinkInput(header_.inputSpace, transform_.inputChannels()));
        for (const linkcore::SampleFormat format : linkcore::kInputFormats) {
            if (format.lab == linkcore::LabEncoding::None || labInput) {
                transform_.prepareInput(format);
            }
        }
    }
    return true;
}

bool LoadedLink::load(const std::string& path, const std::string& kernelRequest, int minimumInputChannels) {
    LinkLoading loading;
    loading.kernelRequest = kernelRequest;
    loading.minimumInputChannels = minimumInputChannels;
    return load(path, loading);
}

LinkChoice OneLink::choose(const std::string&, const InputDescription&) const {
    LinkChoice choice;
    // Only the address is passed on and owner stays empty, so the caller's link must outlive this
    // chooser and the choices it hands out.
    choice.link = &link_;
    return choice;
}

std::vector<std::string> OneLink::files() const { return {link_.path()}; }

}  // namespace linktiff
