/*
 * Wraps a Little CMS context and turns a recipe into the intent number and flags the library
 * takes. The context carries a pointer to its wrapper, through which the error handler stores a
 * message that takeError later hands out and clears. Profiles are opened in that same context, so
 * a failed open can be explained by it.
 */
#include "LittleCms.h"

#include <limits>

namespace linkprofiles {

LcmsContext::LcmsContext() {
    context_ = cmsCreateContext(nullptr, this);
    if (context_ != nullptr) {
        cmsSetLogErrorHandlerTHR(context_, &LcmsContext::onError);
    }
}

LcmsContext::~LcmsContext() {
    if (context_ != nullptr) {
        cmsDeleteContext(context_);
    }
}

void LcmsContext::onError(cmsContext context, cmsUInt32Number, const char* text) {
    auto* self = static_cast<LcmsContext*>(cmsGetContextUserData(context));
    // The first message since the last takeError is kept, and later ones are dropped until it is
    // taken.
    if (self != nullptr && text != nullptr && self->error_.empty()) {
        self->error_ = text;
    }
}

std::string LcmsContext::takeError(const std::string& fallback) {
    std::string error = error_.empty() ? fallback : error_;
    error_.clear();
    return error;
}

ProfileHandle openProfile(LcmsContext& context, const linkcore::ProfileBytes& profile) {
    // The library takes the length in 32 bits, so a larger profile is refused before the cast
    // could cut it short.
    if (context.get() == nullptr || profile.size() == 0 ||
        profile.size() > std::numeric_limits<cmsUInt32Number>::max()) {
        return ProfileHandle(nullptr);
    }
    return ProfileHandle(cmsOpenProfileFromMemTHR(context.get(), profile.data(),
                                                  static_cast<cmsUInt32Number>(profile.size())));
}

cmsUInt32Number lcmsIntent(const LinkRecipe& recipe) {
    const cmsUInt32Number base = recipe.intent == Intent::Perceptual   ? INTENT_PERCEPTUAL
                                 : recipe.intent == Intent::Relative   ? INTENT_RELATIVE_COLORIMETRIC
                                 : recipe.intent == Intent::Saturation ? INTENT_SATURATION
                                                                       : INTENT_ABSOLUTE_COLORIMETRIC;
    switch (recipe.preserveBlack) {
    case PreserveBlack::KOnly:
        // The library numbers these intents in the order of the plain ones: KOnly with Relative is
        // 10 + 1 = 11. Absolute has no place there: 10 + 3 = 13 is already KPlane's perceptual, so
        // recipeError must have passed first.
        return INTENT_PRESERVE_K_ONLY_PERCEPTUAL + base;
    case PreserveBlack::KPlane:
        return INTENT_PRESERVE_K_PLANE_PERCEPTUAL + base;
    case PreserveBlack::None:
        break;
    }
    return base;
}

cmsUInt32Number profileTransformFlags(const LinkRecipe& recipe) {
    cmsUInt32Number flags = cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE;
    if (recipe.blackPointCompensation) {
        flags |= cmsFLAGS_BLACKPOINTCOMPENSATION;
    }
    return flags;
}

}  // namespace linkprofiles
