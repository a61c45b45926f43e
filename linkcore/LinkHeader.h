// What a profile's header says about its use as a device link: its class
// and the colour space its transform takes. The LUT reader looks at neither
// (a profile of any class with a usable A2B0 tag parses); the converting
// programs check both before they convert anything.
#pragma once

#include <cstdint>
#include <string>

namespace linkcore {

struct LinkHeader {
    bool read = false;             // false when the header could not be read
    std::uint32_t deviceClass = 0; // bytes 12..15, e.g. 'link', 'prtr'
    std::uint32_t inputSpace = 0;  // bytes 16..19, e.g. 'RGB ', 'CMYK'

    // Reads the header of the profile at `path`; `read` tells whether it could.
    static LinkHeader of(const std::string& path);
    bool isDeviceLink() const;
};

// For a profile whose header reads and names a class other than 'link':
// prints "ERR_MAIN_NOTEXIST_DEVICELINKDATA\n" on standard output and the
// reason, naming the class, on standard error, and returns false. True
// otherwise: an unreadable header is left to the LUT reader to report.
bool checkDeviceLinkClass(const std::string& path, const LinkHeader& header);

}  // namespace linkcore
