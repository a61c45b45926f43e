/*
 * Makes a device link from two ICC profiles with Little CMS, sampling the transform between them
 * into a table and returning the finished profile as bytes. The order is fixed: recipe and
 * profiles are checked, the profiles' IDs set, the transform made, then the link, its texts, its
 * own ID and its bytes. A failure comes back as false with a reason. readProfileFacts and the two
 * refusal functions let a caller judge a profile without building anything.
 */
#include "LinkBuilder.h"

#include <cstring>

#include "EngineLimits.h"
#include "LittleCms.h"
#include "ProfileRecord.h"

namespace linkprofiles {

namespace {

// Packs four letters with the first in the high byte, so "link" becomes 0x6C696E6B, the form in
// which Little CMS gives a device class. The array size of 5 admits only four characters and the
// terminator; the unsigned char cast prevents sign extension.
constexpr std::uint32_t signature(const char (&text)[5]) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[3]));
}

// The profile's name for messages, in quotes.
std::string nameOf(const linkcore::ProfileBytes& profile) {
    return linkcore::messageName(linkcore::readProfileRecord(profile));
}

// An empty result means that the class is no obstacle; the callers then go on to the channel
// count.
std::string classRefusal(const ProfileFacts& facts, const char* end) {
    if (facts.deviceClass == signature("link")) {
        return std::string("it is a device link, not a ") + end + " profile: give a link with -l";
    }
    if (facts.deviceClass == signature("abst")) {
        return std::string("it is an abstract profile, not a ") + end + " profile";
    }
    if (facts.deviceClass == signature("nmcl")) {
        return std::string("it is a named colour profile, not a ") + end + " profile";
    }
    return {};
}

// The profile's ID goes into the link's record of it: the stored one, or
// the one its bytes give, so that an image carrying the same profile is
// known by it.
void setProfileId(cmsHPROFILE handle, const linkcore::ProfileBytes& profile) {
    linkcore::ProfileId id = linkcore::readProfileRecord(profile).profileId;
    if (!linkcore::isSet(id)) {
        id = linkcore::computedProfileId(profile);
    }
    cmsSetHeaderProfileID(handle, id.data());
}

bool setText(cmsContext context, cmsHPROFILE profile, cmsTagSignature tag, const std::string& text) {
    cmsMLU* mlu = cmsMLUalloc(context, 1);
    if (mlu == nullptr) {
        return false;
    }
    // cmsWriteTag stores a copy of its own, so the text is freed here whether or not the writing
    // succeeded.
    const bool written = cmsMLUsetASCII(mlu, "en", "US", text.c_str()) && cmsWriteTag(profile, tag, mlu);
    cmsMLUfree(mlu);
    return written;
}

// Only printable ASCII goes into the link's texts: they are written as
// ASCII.
std::string printable(const std::string& text) {
    std::string out;
    for (const char c : text) {
        // Works byte by byte, so a letter of two UTF-8 bytes becomes two question marks. Bytes
        // from 0x80 up fail one of the two tests whether char is signed or not.
        out += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return out;
}

// Whether Little CMS can make a transform of `profile` to CIELab (or of
// CIELab to it, for a destination): a profile that cannot be linked even
// with that is the one at fault when a link of two cannot be made.
bool linksWithLab(const LcmsContext& context, cmsHPROFILE profile, bool asSource, cmsUInt32Number intent) {
    const ProfileHandle lab(cmsCreateLab4ProfileTHR(context.get(), nullptr));
    if (!lab) {
        return true;  // nothing can be told
    }
    cmsHPROFILE ends[2] = {asSource ? profile : lab.get(), asSource ? lab.get() : profile};
    // The 2 asks for 16-bit samples and FALSE for integers. Only whether the transform can be made
    // matters here; no pixels are converted.
    const TransformHandle transform(cmsCreateTransformTHR(
        context.get(), ends[0], cmsFormatterForColorspaceOfProfile(ends[0], 2, FALSE), ends[1],
        cmsFormatterForColorspaceOfProfile(ends[1], 2, FALSE), intent, cmsFLAGS_NOOPTIMIZE));
    return static_cast<bool>(transform);
}

}  // namespace

int LinkForm::gridPoints(int inputChannels) const {
    // Two inputs share the value for three, and a count below 1 gets the value for one.
    return inputChannels <= 1 ? pointsOneInput : inputChannels <= 3 ? pointsUpToThree : pointsFromFour;
}

bool readProfileFacts(const linkcore::ProfileBytes& profile, ProfileFacts& facts, std::string& reason) {
    LcmsContext context;
    const ProfileHandle handle = openProfile(context, profile);
    if (!handle) {
        reason = "not an ICC profile Little CMS can read: " +
                 context.takeError(profile.opened()             ? "it is damaged or of another kind"
                                   : profile.problem().empty() ? "it cannot be opened"
                                                               : profile.problem().c_str());
        return false;
    }
    facts.deviceClass = static_cast<std::uint32_t>(cmsGetDeviceClass(handle.get()));
    facts.colourSpace = static_cast<std::uint32_t>(cmsGetColorSpace(handle.get()));
    facts.channels = static_cast<int>(cmsChannelsOf(cmsGetColorSpace(handle.get())));
    facts.name = nameOf(profile);
    return true;
}

std::string sourceRefusal(const ProfileFacts& facts) {
    std::string refusal = classRefusal(facts, "source");
    // The count is tested only once the class has passed, so a device link is refused for being
    // one and not for its channels.
    if (refusal.empty() && facts.channels > linkcore::kMaxInputChannels) {
        refusal = "its colour space has " + std::to_string(facts.channels) + " channels; a link takes at most " +
                  std::to_string(linkcore::kMaxInputChannels);
    }
    return refusal;
}

std::string destinationRefusal(const ProfileFacts& facts) {
    std::string refusal = classRefusal(facts, "destination");
    if (refusal.empty() && facts.channels > linkcore::kMaxOutputChannels) {
        refusal = "its colour space has " + std::to_string(facts.channels) + " channels; a link puts out at most " +
                  std::to_string(linkcore::kMaxOutputChannels);
    }
    return refusal;
}

bool buildLink(const linkcore::ProfileBytes& source, const linkcore::ProfileBytes& destination,
               const LinkRecipe& recipe, std::vector<std::uint8_t>& link, std::string& reason) {
    return buildLink(source, destination, recipe, LinkForm{}, link, reason);
}

bool buildLink(const linkcore::ProfileBytes& source, const linkcore::ProfileBytes& destination,
               const LinkRecipe& recipe, const LinkForm& form, std::vector<std::uint8_t>& link,
               std::string& reason) {
    // An empty error also clears whatever reason the caller passed in; from here on it is set only
    // on paths that return false.
    reason = recipeError(recipe);
    if (!reason.empty()) {
        return false;
    }
    LcmsContext context;
    const ProfileHandle from = openProfile(context, source);
    if (!from) {
        reason = source.name() + ": not an ICC profile Little CMS can read: " +
                 context.takeError("it is damaged or of another kind");
        return false;
    }
    const ProfileHandle to = openProfile(context, destination);
    if (!to) {
        reason = destination.name() + ": not an ICC profile Little CMS can read: " +
                 context.takeError("it is damaged or of another kind");
        return false;
    }
    if (recipe.preserveBlack != PreserveBlack::None &&
        (cmsGetColorSpace(from.get()) != cmsSigCmykData || cmsGetColorSpace(to.get()) != cmsSigCmykData)) {
        reason = "--preserve-black is for CMYK to CMYK";
        return false;
    }
    // This must come before the transform is made: with cmsFLAGS_KEEP_SEQUENCE Little CMS reads
    // the IDs at that moment into the profile sequence that the link will carry.
    setProfileId(from.get(), source);
    setProfileId(to.get(), destination);

    const cmsUInt32Number inputFormat = cmsFormatterForColorspaceOfProfile(from.get(), 2, FALSE);
    const cmsUInt32Number outputFormat = cmsFormatterForColorspaceOfProfile(to.get(), 2, FALSE);
    const int inputs = static_cast<int>(cmsChannelsOf(cmsGetColorSpace(from.get())));
    cmsUInt32Number flags = cmsFLAGS_KEEP_SEQUENCE | profileTransformFlags(recipe);
    // Clears this one flag and leaves the others from the recipe as they are.
    if (form.optimisedTransform) {
        flags &= ~static_cast<cmsUInt32Number>(cmsFLAGS_NOOPTIMIZE);
    }
    cmsHPROFILE profiles[2] = {from.get(), to.get()};
    // The transform is kept whole (not optimised) so that the link samples
    // the profiles' own pipeline once, rather than a table already sampled.
    const TransformHandle transform(cmsCreateMultiprofileTransformTHR(context.get(), profiles, 2, inputFormat,
                                                                      outputFormat, lcmsIntent(recipe), flags));
    if (!transform) {
        reason = "Little CMS cannot make a transform of " + nameOf(source) + " to " + nameOf(destination) + ": " +
                 context.takeError("no reason given");
        // Little CMS does not say which profile it could not use: the one
        // that cannot be linked with CIELab either is at fault.
        if (!linksWithLab(context, from.get(), true, lcmsIntent(recipe))) {
            reason = source.name() + ": " + reason;
        } else if (!linksWithLab(context, to.get(), false, lcmsIntent(recipe))) {
            reason = destination.name() + ": " + reason;
        }
        return false;
    }
    // Always a table: Little CMS would write the transform of two matrix
    // profiles as curves and a matrix, which the engine does not apply.
    cmsUInt32Number linkFlags = cmsFLAGS_KEEP_SEQUENCE | cmsFLAGS_FORCE_CLUT |
                                cmsFLAGS_GRIDPOINTS(static_cast<unsigned>(form.gridPoints(inputs)));
    if (form.preLinearised) {
        linkFlags |= cmsFLAGS_CLUT_PRE_LINEARIZATION;
    }
    const ProfileHandle built(cmsTransform2DeviceLink(transform.get(), form.version4 ? 4.3 : 2.1, linkFlags));
    if (!built) {
        reason = "Little CMS cannot make a device link of " + nameOf(source) + " to " + nameOf(destination) + ": " +
                 context.takeError("no reason given");
        return false;
    }
    // printable goes over the whole text last, so that the names and the recipe's description
    // alike are ASCII when setText writes them.
    const std::string description = printable(linkcore::unquoted(nameOf(source)) + " to " +
                                              linkcore::unquoted(nameOf(destination)) + ", " + describe(recipe));
    // The ID is an MD5 over the profile's contents, so it is computed after the texts are written;
    // a tag changed later would leave it out of date.
    if (!setText(context.get(), built.get(), cmsSigProfileDescriptionTag, description) ||
        !setText(context.get(), built.get(), cmsSigCopyrightTag, "No copyright, use freely") ||
        !cmsMD5computeID(built.get())) {
        reason = "Little CMS cannot complete the device link: " + context.takeError("no reason given");
        return false;
    }
    // The first call, without a buffer, gives only the size needed; the second fills a buffer of
    // that size. link is not touched before this, so an earlier failure leaves the caller's bytes
    // as they were.
    cmsUInt32Number size = 0;
    if (!cmsSaveProfileToMem(built.get(), nullptr, &size) || size == 0) {
        reason = "Little CMS cannot write the device link: " + context.takeError("no reason given");
        return false;
    }
    link.assign(size, 0);
    if (!cmsSaveProfileToMem(built.get(), link.data(), &size)) {
        reason = "Little CMS cannot write the device link: " + context.takeError("no reason given");
        return false;
    }
    link.resize(size);
    return true;
}

}  // namespace linkprofiles
