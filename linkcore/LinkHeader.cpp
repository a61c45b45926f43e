#include "LinkHeader.h"

#include <cstdio>

#include "ByteOrder.h"
#include "Diagnostics.h"
#include "ProfileReader.h"

namespace linkcore {

namespace {

constexpr std::size_t kClassOffset = 12;
constexpr std::size_t kInputSpaceOffset = 16;

// What a class other than a device link is, in words.
const char* classDescription(std::uint32_t deviceClass) {
    switch (deviceClass) {
    case makeSignature("scnr"):
        return "an input device profile";
    case makeSignature("mntr"):
        return "a display profile";
    case makeSignature("prtr"):
        return "an output device profile";
    case makeSignature("spac"):
        return "a colour space profile";
    case makeSignature("abst"):
        return "an abstract profile";
    case makeSignature("nmcl"):
        return "a named colour profile";
    default:
        return "not a known profile class";
    }
}

}  // namespace

LinkHeader LinkHeader::of(const std::string& path) {
    LinkHeader result;
    ProfileHeader header;
    if (header.read(path) == 1) {
        result.read = true;
        result.deviceClass = header.wordAt(kClassOffset);
        result.inputSpace = header.wordAt(kInputSpaceOffset);
    }
    return result;
}

bool LinkHeader::isDeviceLink() const { return deviceClass == makeSignature("link"); }

bool checkDeviceLinkClass(const std::string& path, const LinkHeader& header) {
    if (!header.read || header.isDeviceLink()) {
        return true;
    }
    printReason(path, "the profile's class is '" + signatureText(header.deviceClass) + "' (" +
                          classDescription(header.deviceClass) +
                          "), not 'link'; it holds no device-link transform");
    std::printf("ERR_MAIN_NOTEXIST_DEVICELINKDATA\n");
    return false;
}

}  // namespace linkcore
