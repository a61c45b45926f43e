// What the C interface's other parts share with its core (CInterface.cpp):
// the library's functions that open links built from profiles
// (library/ProfileLinks.cpp) open them as any link and report as it does.
#pragma once

#include <cstddef>

#include "ProfileBytes.h"
#include "linkcore/linkcore.h"

namespace linkcore {

// Copies `first` and then `second` into the caller's buffer of `size`
// bytes, cut where a UTF-8 character starts so that no character is left
// half, and always ended by a NUL. Allocates nothing, so that it can report
// a lack of memory too.
void copyCError(const char* first, const char* second, char* error, std::size_t size);

// The link in `profile`, checked and made ready as linkcore_open makes it;
// NULL with the reason in `error`. Throws only std::bad_alloc.
linkcore_link* openCLink(const ProfileBytes& profile, char* error, std::size_t size);

}  // namespace linkcore
