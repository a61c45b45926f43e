// The built conversion programs, by the name they give in their reasons and
// their path, for tests that run the same cases against each.
#pragma once

namespace linktest {

struct Program {
    const char* name;
    const char* path;
};

#if defined(LINKAPPLY_PATH) && defined(CMYKLINK_PATH)
inline const Program kLinkApply{"linkapply", LINKAPPLY_PATH};
inline const Program kCmykLink{"cmyklink", CMYKLINK_PATH};
inline const Program kConversionPrograms[] = {kLinkApply, kCmykLink};
#endif

}  // namespace linktest
