// The C interface's links built from profiles in a library built without
// Little CMS (-DLINK_LIBRARY_ONLY=ON where it is not found): every call
// says so, and links kept as files (linkconvert --make-link) still open.
#include "CInterfaceParts.h"
#include "linkcore/linkcore.h"

namespace {

const char* const kNoLittleCms =
    "this liblinkcore was built without Little CMS, which builds device links from profiles";

}  // namespace

extern "C" {

linkcore_link* linkcore_open_profiles(const char*, const char*, int, unsigned, char* error, size_t error_size) {
    linkcore::copyCError(kNoLittleCms, "", error, error_size);
    return nullptr;
}

linkcore_link* linkcore_open_profiles_memory(const void*, size_t, const void*, size_t, int, unsigned, char* error,
                                             size_t error_size) {
    linkcore::copyCError(kNoLittleCms, "", error, error_size);
    return nullptr;
}

int linkcore_builds_links_from_profiles(void) { return 0; }

}  // extern "C"
