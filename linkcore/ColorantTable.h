// The names a device link gives its output colorants (its 'clot' tag), so
// that an output of inks can say which ink each channel is.
#pragma once

#include <string>
#include <vector>

#include "ProfileBytes.h"

namespace linkcore {

// The names in the profile's colorantTableOut tag, one per colorant, in
// channel order: printable ASCII, each at most 32 characters. Empty when the
// profile has no such tag, when it cannot be read, or when a name is empty.
std::vector<std::string> outputColorantNames(const ProfileBytes& profile);

}  // namespace linkcore
