#include "LinkConvertPolicy.h"

#include <tiffio.h>

#ifndef LINK_PROJECT_VERSION
#define LINK_PROJECT_VERSION "unknown"
#endif

namespace linkconvert {

linktiff::OutputPolicy linkConvertPolicy(const OutputSettings& settings) {
    linktiff::OutputPolicy policy;
    policy.tags.compression = settings.compression;
    policy.tags.keepInputCompression = settings.keepCompression;
    policy.tags.predictor = settings.predictor;
    policy.tags.compressionLevel = settings.level;
    policy.tags.bigTiff = settings.bigTiff;
    if (settings.fixedResolution) {
        policy.tags.resolutionSource = linktiff::OutputTagChoices::Resolution::Fixed;
        policy.tags.resolution = settings.resolution;
    } else {
        policy.tags.resolutionSource = linktiff::OutputTagChoices::Resolution::Input;
    }
    policy.tags.software = std::string("linkconvert ") + LINK_PROJECT_VERSION;
    policy.carryMetadata = !settings.strip;
    policy.carryExtraSamples = true;
    policy.allPages = !settings.firstPage;
    policy.sixteenBitOutputForSixteenBitInput = settings.depth != 8;
    policy.sixteenBitOutputForEightBitInput = settings.depth == 16;
    // Five to eight channels are inks, stored as ink amounts.
    policy.tags.channelsAsInks = true;
    policy.invertSamplesAfterFourth = false;
    policy.embeddedProfile = settings.embeddedProfile;
    policy.progress = false;
    // Files run side by side, and each failure is reported whole with the
    // job's reason: libtiff's own messages are kept with the file's outcome.
    policy.libraryMessages = linktiff::LibraryMessages::ToSink;
    // The output is flushed to disk before it is put in place.
    policy.writeBackEarly = true;
    return policy;
}

}  // namespace linkconvert
