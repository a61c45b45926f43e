// Profile bytes as an image's embedded profile, from which linkconvert --to
// builds a link: read by Little CMS, judged as a source, built into a device
// link to a fixed destination, and the link loaded and run as the programs
// load built links. Whatever the bytes, nothing crashes or overruns, and a
// link that is built loads and converts.
#include <lcms2.h>

#include <cstdint>
#include <string>
#include <vector>

#include "EngineLimits.h"
#include "FuzzSupport.h"
#include "LinkBuilder.h"
#include "LinkTransform.h"
#include "MessageSink.h"
#include "ProfileBytes.h"

namespace {

// Lab (D50), which every source's colours reach: made once by Little CMS.
const linkcore::ProfileBytes& destination() {
    static const linkcore::ProfileBytes bytes = [] {
        cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
        cmsUInt32Number size = 0;
        cmsSaveProfileToMem(lab, nullptr, &size);
        std::vector<std::uint8_t> data(size);
        cmsSaveProfileToMem(lab, data.data(), &size);
        cmsCloseProfile(lab);
        return linkcore::ProfileBytes::fromMemory(data.data(), data.size(), "lab.icc");
    }();
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const linkcore::ProfileBytes source = linkcore::ProfileBytes::fromMemory(data, size, "embedded.icc");
    linkprofiles::ProfileFacts facts;
    std::string reason;
    if (!linkprofiles::readProfileFacts(source, facts, reason) || !linkprofiles::sourceRefusal(facts).empty()) {
        return 0;
    }
    std::vector<std::uint8_t> link;
    linkprofiles::LinkRecipe recipe;
    recipe.intent = linkprofiles::Intent::Relative;
    if (!linkprofiles::buildLink(source, destination(), recipe, link, reason)) {
        return 0;
    }
    linkcore::SilentSink sink;
    linkcore::LinkTransform transform(sink);
    transform.setMinimumInputChannels(linkcore::kMinInputChannels);
    if (transform.load(linkcore::ProfileBytes::fromMemory(link.data(), link.size(), "built.icc"), 16) != 1) {
        // A link of more inputs than the engine takes is refused, as the
        // programs refuse it; any other built link loads.
        linkfuzz::check(facts.channels > linkcore::kMaxInputChannels || facts.channels < linkcore::kMinInputChannels,
                        "a link built from a readable source profile loads");
        return 0;
    }
    std::vector<std::uint8_t> in(static_cast<std::size_t>(16 * transform.inputChannels()));
    std::vector<std::uint8_t> out(static_cast<std::size_t>(16 * transform.outputChannels()));
    for (std::size_t i = 0; i < in.size(); ++i) {
        in[i] = data[i % size];
    }
    linkfuzz::check(transform.convertLine(in.data(), out.data(), 0) == 1, "a built link converts");
    return 0;
}
