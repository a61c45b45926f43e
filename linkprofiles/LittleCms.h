// Little CMS as this project uses it: a context of its own per use, so that
// nothing is shared between threads, which keeps the library's words of its
// last error; and handles that close themselves.
#pragma once

#include <lcms2.h>

#include <memory>
#include <string>

#include "LinkRecipe.h"
#include "ProfileBytes.h"

namespace linkprofiles {

class LcmsContext {
public:
    LcmsContext();
    ~LcmsContext();
    LcmsContext(const LcmsContext&) = delete;
    LcmsContext& operator=(const LcmsContext&) = delete;

    cmsContext get() const { return context_; }
    // Little CMS's last error since the last call, or `fallback` when it
    // gave none.
    std::string takeError(const std::string& fallback);

private:
    static void onError(cmsContext context, cmsUInt32Number code, const char* text);
    cmsContext context_ = nullptr;
    std::string error_;
};

struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
struct TransformCloser {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using ProfileHandle = std::unique_ptr<void, ProfileCloser>;
using TransformHandle = std::unique_ptr<void, TransformCloser>;

// The profile's bytes opened in `context`; null when Little CMS cannot read
// them.
ProfileHandle openProfile(LcmsContext& context, const linkcore::ProfileBytes& profile);

// The recipe's intent as Little CMS numbers it, the black-preserving ones
// included.
cmsUInt32Number lcmsIntent(const LinkRecipe& recipe);

// The flags of the profiles' transform that links are sampled from and that
// the floating-point reference evaluates: kept whole (not optimised, not
// cached), with black point compensation when the recipe asks.
cmsUInt32Number profileTransformFlags(const LinkRecipe& recipe);

}  // namespace linkprofiles
