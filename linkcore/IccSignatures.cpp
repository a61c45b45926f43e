/*
 * Spells a signature, top byte first, over a string of question marks, so 0x6D667401 gives "mft?".
 */
#include "IccSignatures.h"

namespace linkcore {

std::string signatureText(std::uint32_t signature) {
    std::string text(4, '?');
    for (int i = 0; i < 4; ++i) {
        const unsigned byte = (signature >> (24 - 8 * i)) & 0xFFU;
        if (byte >= 0x20 && byte < 0x7F) {
            text[static_cast<std::size_t>(i)] = static_cast<char>(byte);
        }
    }
    return text;
}

}  // namespace linkcore
