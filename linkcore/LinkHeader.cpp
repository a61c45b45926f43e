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
    default:
        return "not a known profile class";
    }
}

}  // namespace

LinkHeader LinkHeader::of(const ProfileBytes& profile) {
    LinkHeader result;
    ProfileHeader header;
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
