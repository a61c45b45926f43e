// What a run can and cannot hold against the link's record of the profiles
// it was made from, found once at the start: a link whose maker recorded no
// source (or destination) profile leaves the inputs' embedded profiles (or
// the profile to embed) unchecked, and a profile to embed that is not the
// link's destination would tag every output with colours it does not have.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ConversionOptions.h"
#include "ProfileRecord.h"

namespace linkconvert {

struct ProfileCheckNote {
    std::string file;  // the link, or the profile to embed
    std::string text;
};

struct ProfileChecksAtStart {
    // Said once for the whole run.
    std::vector<ProfileCheckNote> warnings;
    // With strict checking, what keeps the run from starting (the notes that
    // would otherwise be warnings); empty when it may start.
    std::vector<ProfileCheckNote> refusals;
};

// The checks for a run with `options` through the link at `linkPath` that
// records `record`; `embedded` is the profile to embed (null when none).
ProfileChecksAtStart profileChecksAtStart(const std::string& linkPath, const linkcore::ProfileRecord& record,
                                          const ConversionOptions& options,
                                          const std::vector<std::uint8_t>* embedded);

}  // namespace linkconvert
