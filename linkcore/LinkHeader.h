// What a profile's header says about its use as a device link: its class
// and the colour spaces its transform takes and gives. The LUT reader looks at neither
// (a profile of any class with a usable A2B0 tag parses); the converting
// programs check both before they convert anything.
#pragma once

#include <cstdint>
#include <string>

#include "MessageSink.h"
#include "ProfileBytes.h"

namespace linkcore {

struct LinkHeader {
    bool read = false;             // false when the header could not be read
    std::uint32_t deviceClass = 0; // bytes 12..15, e.g. 'link', 'prtr'
    std::uint32_t inputSpace = 0;  // bytes 16..19, e.g. 'RGB ', 'CMYK'
    std::uint32_t outputSpace = 0; // bytes 20..23, e.g. 'CMYK', 'Lab '

    // The header of the profile (the path form reads the file's bytes
    // first); `read` tells whether it could be read.
    static LinkHeader of(const ProfileBytes& profile);
    static LinkHeader of(const std::string& path);
    bool isDeviceLink() const;
};

// For a profile whose header reads and names a class other than 'link':
// gives the sink "ERR_MAIN_NOTEXIST_DEVICELINKDATA\n" as text and the reason,
// naming the profile by `name` and its class, and returns false. True
// otherwise: an unreadable header is left to the LUT reader to report. The
// form without a sink writes to standardStreams().
bool checkDeviceLinkClass(const std::string& name, const LinkHeader& header, MessageSink& sink);
bool checkDeviceLinkClass(const std::string& path, const LinkHeader& header);

// The channels an ICC colour space has ('RGB ' 3, 'CMYK' 4, 'GRAY' 1,
// '2CLR' 2 ... 'FCLR' 15, 'Lab ' 3, ...); 0 for a signature that names none.
int channelsOfSpace(std::uint32_t space);

// For a header whose input space has another channel count than the A2B0
// table's inputs: gives the sink the reason, naming both, and
// "ERR_MAIN_NOTREAD_DEVICELINKDATA\n" as text, and returns false. The two
// must agree, or what an image is checked against (the space) is not what
// converts it (the table). A space of no known count is left alone.
bool checkInputSpaceAgainstTable(const std::string& name, const LinkHeader& header, int tableInputs,
                                 MessageSink& sink);

}  // namespace linkcore
