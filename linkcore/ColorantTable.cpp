#include "ColorantTable.h"

#include "ByteOrder.h"
#include "IccSignatures.h"
#include "ProfileReader.h"

namespace linkcore {

namespace {

// A colorantTableType: type, reserved, count, then per colorant 32 bytes of
// name (NUL-terminated) and 6 bytes of PCS values.
constexpr std::size_t kHeaderBytes = 12;
constexpr std::size_t kNameBytes = 32;
constexpr std::size_t kColorantBytes = kNameBytes + 6;
// The most colorants an ICC colour space has ('FCLR').
constexpr std::uint32_t kMaxColorants = 15;

}  // namespace

std::vector<std::string> outputColorantNames(const ProfileBytes& profile) {
    ProfileTagTable table;
    if (table.read(profile) != 1) {
        return {};
    }
    for (std::size_t i = 0; i < table.recordCount(); ++i) {
        if (table.signatureAt(i) != kSignatureColorantTableOut) {
            continue;
        }
        const std::uint32_t offset = table.offsetAt(i);
        const std::uint32_t size = table.sizeAt(i);
        if (size < kHeaderBytes || !profile.holds(offset, size)) {
            return {};
        }
        const std::uint8_t* tag = profile.data() + offset;
        const std::uint32_t count = readBigEndian32(tag + 8);
        if (readBigEndian32(tag) != kSignatureColorantTable || count == 0 || count > kMaxColorants ||
            size < kHeaderBytes + std::size_t{count} * kColorantBytes) {
            return {};
        }
        std::vector<std::string> names;
        for (std::uint32_t c = 0; c < count; ++c) {
            const std::uint8_t* field = tag + kHeaderBytes + std::size_t{c} * kColorantBytes;
            std::string name;
            for (std::size_t k = 0; k < kNameBytes && field[k] != 0; ++k) {
                // Ink names travel as NUL-separated ASCII; anything else shows as '?'.
                name += field[k] >= 0x20 && field[k] < 0x7F ? static_cast<char>(field[k]) : '?';
            }
            if (name.empty()) {
                return {};
            }
            names.push_back(name);
        }
        return names;
    }
    return {};
}

}  // namespace linkcore
