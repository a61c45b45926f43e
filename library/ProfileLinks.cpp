// The C interface's links built from two profiles: Little CMS samples the
// link once (linkprofiles' buildLink, as linkconvert --to builds it), and its
// bytes are then opened and checked as any link's. No exception leaves a
// function of this file, and nothing prints.
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "CInterfaceParts.h"
#include "EngineLimits.h"
#include "LinkBuilder.h"
#include "LinkRecipe.h"
#include "ProfileBytes.h"
#include "linkcore/linkcore.h"

namespace {

// Builds a device link from two ICC profiles and opens it for the C interface. Both entry points
// screen their raw arguments, wrap each profile as ProfileBytes and hand the pair to openBuilt.
// That checks the recipe first, then each profile in its role, then whether black preservation
// suits both, and only then builds the link's bytes in memory and opens them. A refusal at any
// stage puts its reason in the caller's error buffer and returns a null link. The functions share
// no mutable state; everything passes through arguments.
constexpr std::uint32_t kCmyk = 0x434D594B;  // 'CMYK'
// The three bits make 7. A flag added to the header must join this mask, or recipeOf refuses it.
constexpr unsigned kKnownFlags =
    LINKCORE_BLACK_POINT_COMPENSATION | LINKCORE_PRESERVE_K_ONLY | LINKCORE_PRESERVE_K_PLANE;

void fail(const std::string& text, char* error, std::size_t size) { linkcore::copyCError(text.c_str(), "", error, size); }

// The recipe the intent and flags ask for; false, with the reason, when
// they are not ones the header names or cannot go together.
bool recipeOf(int intent, unsigned flags, linkprofiles::LinkRecipe& recipe, std::string& reason) {
    // Mapped case by case, so the C numbers need not match the values of linkprofiles::Intent.
    switch (intent) {
    case LINKCORE_PERCEPTUAL: recipe.intent = linkprofiles::Intent::Perceptual; break;
    case LINKCORE_RELATIVE_COLORIMETRIC: recipe.intent = linkprofiles::Intent::Relative; break;
    case LINKCORE_SATURATION: recipe.intent = linkprofiles::Intent::Saturation; break;
    case LINKCORE_ABSOLUTE_COLORIMETRIC: recipe.intent = linkprofiles::Intent::Absolute; break;
    default:
        reason = "the intent " + std::to_string(intent) + " is none of 0 to 3 (perceptual, relative, saturation, "
                 "absolute)";
        return false;
    }
    // Any bit outside the mask is refused, not ignored: flags 9 leaves 8 here and fails, while 5
    // (compensation plus K plane) passes.
    if ((flags & ~kKnownFlags) != 0) {
        reason = "the flags " + std::to_string(flags) + " name more than black point compensation and black "
                 "preservation";
        return false;
    }
    // Must come before the choice below, which tests K only first and would silently drop the K
    // plane from flags 6.
    if ((flags & LINKCORE_PRESERVE_K_ONLY) != 0 && (flags & LINKCORE_PRESERVE_K_PLANE) != 0) {
        reason = "black is preserved K only or as the K plane, not both";
        return false;
    }
    recipe.blackPointCompensation = (flags & LINKCORE_BLACK_POINT_COMPENSATION) != 0;
    recipe.preserveBlack = (flags & LINKCORE_PRESERVE_K_ONLY) != 0    ? linkprofiles::PreserveBlack::KOnly
                           : (flags & LINKCORE_PRESERVE_K_PLANE) != 0 ? linkprofiles::PreserveBlack::KPlane
                                                                      : linkprofiles::PreserveBlack::None;
    // recipeError has the last word on the combination; its empty string means the recipe is
    // accepted, so reason is left empty on success.
    reason = linkprofiles::recipeError(recipe);
    return reason.empty();
}

// Whether `profile` can stand at its end of a link, in linkconvert's words
// when it cannot.
bool usable(const linkcore::ProfileBytes& profile, bool destination, linkprofiles::ProfileFacts& facts,
            std::string& reason) {
    // A failed read is held in the ProfileBytes and surfaces here, before anything tries to parse
    // the contents.
    if (!profile.opened()) {
        reason = profile.name() + ": " + profile.openFailure();
        return false;
    }
    std::string why;
    if (!linkprofiles::readProfileFacts(profile, facts, why)) {
        reason = profile.name() + ": " + why;
        return false;
    }
    // The same profile may be judged differently at each end, so the role picks the test; an empty
    // answer means no objection.
    why = destination ? linkprofiles::destinationRefusal(facts) : linkprofiles::sourceRefusal(facts);
    if (!why.empty()) {
        reason = profile.name() + ": " + why;
        return false;
    }
    return true;
}

linkcore_link* openBuilt(const linkcore::ProfileBytes& source, const linkcore::ProfileBytes& destination, int intent,
                         unsigned flags, char* error, std::size_t size) {
    linkprofiles::LinkRecipe recipe;
    std::string reason;
    if (!recipeOf(intent, flags, recipe, reason)) {
        fail(reason, error, size);
        return nullptr;
    }
    linkprofiles::ProfileFacts sourceFacts;
    linkprofiles::ProfileFacts destinationFacts;
    // Short-circuiting reports the source's fault first when both profiles are bad, and the
    // destination is then not examined.
    if (!usable(source, false, sourceFacts, reason) || !usable(destination, true, destinationFacts, reason)) {
        fail(reason, error, size);
        return nullptr;
    }
    // Each reason names the profile at fault; one that names neither (Little
    // CMS cannot link the two, each usable on its own) is about the pair.
    for (const auto* end : {&sourceFacts, &destinationFacts}) {
        // Runs after usable has filled both facts. With flags 2, a CMYK source and an RGB
        // destination, the first pass succeeds and the second refuses, naming the destination;
        // comparing addresses tells which end is at hand.
        if (recipe.preserveBlack != linkprofiles::PreserveBlack::None && end->colourSpace != kCmyk) {
            fail((end == &sourceFacts ? source : destination).name() +
                     ": black is preserved from CMYK to CMYK, and this is not a CMYK profile",
                 error, size);
            return nullptr;
        }
    }
    std::vector<std::uint8_t> bytes;
    if (!linkprofiles::buildLink(source, destination, recipe, bytes, reason)) {
        fail(reason, error, size);
        return nullptr;
    }
    // The built link has no path of its own, so it is named after both profiles, such as "<source>
    // to <destination>".
    return linkcore::openCLink(
        linkcore::ProfileBytes::fromMemory(bytes.data(), bytes.size(), source.name() + " to " + destination.name()),
        error, size);
}

}  // namespace

extern "C" {

linkcore_link* linkcore_open_profiles(const char* source, const char* destination, int intent, unsigned flags,
                                      char* error, size_t error_size) {
    // Every path through the try block returns, so the final return is reached only after a catch.
    try {
        if (source == nullptr || destination == nullptr) {
            fail("no path to a source and a destination profile was given", error, error_size);
            return nullptr;
        }
        // Either file may be read first, as C++ leaves argument order open; the order of reported
        // faults is still set by openBuilt.
        return openBuilt(linkcore::ProfileBytes::readFile(source), linkcore::ProfileBytes::readFile(destination),
                         intent, flags, error, error_size);
    } catch (const std::bad_alloc&) {
        fail("not enough memory to build the link", error, error_size);
    } catch (...) {
        fail("the link cannot be built", error, error_size);
    }
    return nullptr;
}

linkcore_link* linkcore_open_profiles_memory(const void* source, size_t source_size, const void* destination,
                                             size_t destination_size, int intent, unsigned flags, char* error,
                                             size_t error_size) {
    try {
        if (source == nullptr || destination == nullptr) {
            fail("no bytes of a source and a destination profile were given", error, error_size);
            return nullptr;
        }
        // Sizes are checked before any ProfileBytes is made. Choosing the name by comparing sizes
        // works because the source is visited first: if both sizes are equal and too large, the
        // source is the one reported.
        for (const size_t bytes : {source_size, destination_size}) {
            if (static_cast<std::uint64_t>(bytes) > linkcore::kMaxProfileBytes) {
                fail(std::string(bytes == source_size ? "<source>" : "<destination>") +
                         ": more bytes than any profile can hold",
                     error, error_size);
                return nullptr;
            }
        }
        return openBuilt(
            linkcore::ProfileBytes::fromMemory(static_cast<const std::uint8_t*>(source), source_size, "<source>"),
            linkcore::ProfileBytes::fromMemory(static_cast<const std::uint8_t*>(destination), destination_size,
                                               "<destination>"),
            intent, flags, error, error_size);
    } catch (const std::bad_alloc&) {
        fail("not enough memory to build the link", error, error_size);
    } catch (...) {
        fail("the link cannot be built", error, error_size);
    }
    return nullptr;
}

// A constant, because the answer depends on how the library was built and not on anything at run
// time.
int linkcore_builds_links_from_profiles(void) { return 1; }

}  // extern "C"
