// The profile a run embeds in its outputs: read once and checked before
// anything is converted, since a profile that does not describe the outputs'
// colours would mislead every program that reads them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace linkconvert {

// Reads the ICC profile at `path` and checks that it is one (its header's
// signature and size) and that its data colour space (header bytes 16 to 19)
// is `outputSpace`, the link's output space. Null, with `reason`, when it is
// not.
std::shared_ptr<const std::vector<std::uint8_t>> profileToEmbed(const std::string& path, std::uint32_t outputSpace,
                                                                std::string& reason);

}  // namespace linkconvert
