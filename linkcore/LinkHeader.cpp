/*
 * Reads the class and the two colour spaces out of a profile's header and refuses a profile whose
 * header rules it out as a link. LinkHeader::of fills a plain value, and the two checks work from
 * that value without going back to the profile. Both let a header that could not be read pass, so
 * true means no contradiction was found, not that the profile is usable. LinkTransform::load runs
 * the channel check before it allocates its tables, but not the class check, which is left to its
 * callers.
 */
#include "LinkHeader.h"

#include "IccSignatures.h"
#include "ProfileReader.h"

namespace linkcore {

namespace {

constexpr std::size_t kClassOffset = 12;
constexpr std::size_t kInputSpaceOffset = 16;
constexpr std::size_t kOutputSpaceOffset = 20;

// What a class other than a device link is, in words.
const char* classDescription(std::uint32_t deviceClass) {
    switch (deviceClass) {
    case kClassInput:
        return "an input device profile";
    case kClassDisplay:
        return "a display profile";
    case kClassOutput:
        return "an output device profile";
    case kClassColourSpace:
        return "a colour space profile";
    case kClassAbstract:
        return "an abstract profile";
    case kClassNamedColour:
        return "a named colour profile";
    // A device link would land here too, but checkDeviceLinkClass returns before it asks for a
    // description of one.
    default:
        return "not a known profile class";
    }
}

}  // namespace

int channelsOfSpace(std::uint32_t space) {
    switch (space) {
    case kSpaceGray:
        return 1;
    case kSpaceXyz:
    case kSpaceLab:
    case kSpaceLuv:
    case kSpaceYCbCr:
    // The trailing blank counts: a signature is four characters, padded with spaces.
    case makeSignature("Yxy "):
    case kSpaceRgb:
    case kSpaceHsv:
    case kSpaceHls:
    case kSpaceCmy:
        return 3;
    case kSpaceCmyk:
        return 4;
    default:
        break;
    }
    // The counted spaces are matched by building each signature in turn, so 'FCLR' fits none of
    // the cases above and returns 15 on the last pass.
    for (unsigned colours = 2; colours <= 15; ++colours) {
        if (space == colourCountSpace(colours)) {
            return static_cast<int>(colours);
        }
    }
    return 0;
}

bool checkInputSpaceAgainstTable(const std::string& name, const LinkHeader& header, int tableInputs,
                                 MessageSink& sink) {
    // An unread header counts as 0 channels, the same as an unknown space, and passes. 'CMYK' over
    // a table of 3 inputs gives 4 against 3 and is refused.
    const int spaceChannels = header.read ? channelsOfSpace(header.inputSpace) : 0;
    if (spaceChannels == 0 || spaceChannels == tableInputs) {
        return true;
    }
    sink.reason(name, "the header's input space '" + signatureText(header.inputSpace) + "' has " +
                          std::to_string(spaceChannels) + " channel" + (spaceChannels == 1 ? "" : "s") +
                          ", but the A2B0 table takes " + std::to_string(tableInputs) +
                          "; the link contradicts itself");
    sink.text("ERR_MAIN_NOTREAD_DEVICELINKDATA\n");
    return false;
}

LinkHeader LinkHeader::of(const ProfileBytes& profile) {
    LinkHeader result;
    ProfileHeader header;
    // On failure the defaults stay: read is false and the three signatures are 0.
    if (header.read(profile) == 1) {
        result.read = true;
        result.deviceClass = header.wordAt(kClassOffset);
        result.inputSpace = header.wordAt(kInputSpaceOffset);
        result.outputSpace = header.wordAt(kOutputSpaceOffset);
    }
    return result;
}

LinkHeader LinkHeader::of(const std::string& path) { return of(ProfileBytes::readFile(path)); }

bool LinkHeader::isDeviceLink() const { return deviceClass == kClassDeviceLink; }

bool checkDeviceLinkClass(const std::string& name, const LinkHeader& header, MessageSink& sink) {
    // The read flag has to be tested as well, since an unread header has class 0 and would
    // otherwise be reported as a wrong class.
    if (!header.read || header.isDeviceLink()) {
        return true;
    }
    sink.reason(name, "the profile's class is '" + signatureText(header.deviceClass) + "' (" +
                          classDescription(header.deviceClass) +
                          "), not 'link'; it holds no device-link transform");
    sink.text("ERR_MAIN_NOTEXIST_DEVICELINKDATA\n");
    return false;
}

bool checkDeviceLinkClass(const std::string& path, const LinkHeader& header) {
    return checkDeviceLinkClass(path, header, standardStreams());
}

}  // namespace linkcore
