/*
 * Reads a profile and puts it through checks that each rely on the one before: it opens, it has a
 * whole header with the ICC signature, its declared size fits the file, and its colour space is
 * the link's output space. The first check that fails sets the reason and returns null.
 */
#include "ProfileToEmbed.h"

#include "ByteOrder.h"
#include "IccSignatures.h"
#include "ProfileBytes.h"

namespace linkconvert {

namespace {

constexpr std::size_t kHeaderBytes = 128;

}  // namespace

std::shared_ptr<const std::vector<std::uint8_t>> profileToEmbed(const std::string& path, std::uint32_t outputSpace,
                                                                std::string& reason) {
    const linkcore::ProfileBytes profile = linkcore::ProfileBytes::readFile(path);
    if (!profile.opened()) {
        reason = profile.problem().empty() ? "the profile to embed cannot be opened"
                                           : "the profile to embed cannot be opened: " + profile.problem();
        return nullptr;
    }
    const std::uint8_t* bytes = profile.data();
    // The size is tested first, because the fields at bytes 0, 16 and 36 can be read only when the
    // whole header is there.
    if (profile.size() < kHeaderBytes || linkcore::readBigEndian32(bytes + 36) != linkcore::makeSignature("acsp")) {
        reason = "not an ICC profile";
        return nullptr;
    }
    const std::uint32_t declared = linkcore::readBigEndian32(bytes);
    if (declared < kHeaderBytes || declared > profile.size()) {
        reason = "the profile is cut short: its header says " + std::to_string(declared) + " bytes, the file has " +
                 std::to_string(profile.size());
        return nullptr;
    }
    const std::uint32_t space = linkcore::readBigEndian32(bytes + 16);
    if (space != outputSpace) {
        reason = "the profile describes '" + linkcore::signatureText(space) + "' colours but the link puts out '" +
                 linkcore::signatureText(outputSpace) + "'";
        return nullptr;
    }
    // Copies the declared length, not the file's: a 600-byte file declaring 560 yields 560 bytes.
    return std::make_shared<const std::vector<std::uint8_t>>(bytes, bytes + declared);
}

}  // namespace linkconvert
