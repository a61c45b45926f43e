/*
 * Gathers notes on two questions: whether the link's record holds the profiles to compare with,
 * and whether the profile to embed differs from the recorded destination. Both kinds go into one
 * list, and the strict option decides which list that is.
 */
#include "ProfileChecks.h"

#include "ProfileBytes.h"

namespace linkconvert {

ProfileChecksAtStart profileChecksAtStart(const std::string& linkPath, const linkcore::ProfileRecord& record,
                                          const ConversionOptions& options,
                                          const std::vector<std::uint8_t>* embedded) {
    ProfileChecksAtStart checks;
    // Bound once for the whole function, so a run gets warnings or refusals but not both;
    // strictness changes where a note lands, not which checks are made.
    std::vector<ProfileCheckNote>& notes = options.strict ? checks.refusals : checks.warnings;
    const bool noSource = linkcore::recordedProfile(record, linkcore::LinkEnd::Source) == nullptr;
    // The destination matters only to a profile to embed.
    const bool noDestination =
        embedded != nullptr && linkcore::recordedProfile(record, linkcore::LinkEnd::Destination) == nullptr;
    if (noSource || noDestination) {
        // Both gaps share one note. Without a profile to embed noDestination is false, so a link
        // that records neither profile is then reported only for its source.
        const char* missing = noSource && noDestination ? "neither its source nor its destination profile"
                              : noSource                ? "no source profile"
                                                        : "no destination profile";
        const char* unchecked = noSource && noDestination
                                    ? "the inputs' embedded profiles and the profile to embed cannot be checked"
                                : noSource ? "the inputs' embedded profiles cannot be checked"
                                           : "the profile to embed cannot be checked";
        // A strict run that could check nothing would pass what it was
        // asked to stop.
        notes.push_back({linkPath, std::string("the link records ") + missing + ": " + unchecked +
                                           (options.strict ? ", as strict checking requires" : "")});
    }
    if (embedded != nullptr) {
        const std::string differs = linkcore::profileMismatch(
            record, linkcore::LinkEnd::Destination,
            linkcore::ProfileBytes::fromMemory(embedded->data(), embedded->size(), options.embed),
            "the profile to embed");
        // An empty text means there is nothing to report; a difference is filed under the embedded
        // profile's path, not the link's.
        if (!differs.empty()) {
            notes.push_back({options.embed, differs});
        }
    }
    return checks;
}

}  // namespace linkconvert
