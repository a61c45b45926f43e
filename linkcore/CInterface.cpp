// The C interface (include/linkcore/linkcore.h) over the engine: a link is
// loaded as the programs load it, made ready for every depth it converts at
// open, and read-only afterwards, so that threads may share it. No exception
// leaves a function of this file, and nothing prints.
#include "linkcore/linkcore.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <string>

#include "EngineLimits.h"
#include "IccSignatures.h"
#include "LinkHeader.h"
#include "LinkTransform.h"
#include "MessageSink.h"
#include "ProfileBytes.h"
#include "ProfileRecord.h"
#include "CInterfaceParts.h"
#include "SampleFormat.h"

namespace linkcore {

void copyCError(const char* first, const char* second, char* error, std::size_t size) {
    if (error == nullptr || size == 0) {
        return;
    }
    std::size_t length = 0;
    unsigned char firstLeftOut = 0;
    for (const char* part : {first, second}) {
        for (; *part != '\0' && firstLeftOut == 0; ++part) {
            if (length == size - 1) {
                firstLeftOut = static_cast<unsigned char>(*part);
            } else {
                error[length++] = *part;
            }
        }
    }
    if ((firstLeftOut & 0xC0U) == 0x80U) {
        // The cut falls inside a character: its first bytes go too.
        while (length > 0 && (static_cast<unsigned char>(error[length - 1]) & 0xC0U) == 0x80U) {
            --length;
        }
        if (length > 0 && (static_cast<unsigned char>(error[length - 1]) & 0xC0U) == 0xC0U) {
            --length;
        }
    }
    error[length] = '\0';
}

}  // namespace linkcore

namespace {

// The reasons a load gives, kept for the caller's buffer as the programs
// would print them after their own name: "file: reason", one after the
// other. Texts for standard output (identifiers, the channel count) are
// the programs' and are dropped.
class ReasonCollector : public linkcore::MessageSink {
public:
    void text(const std::string&) override {}
    void reason(const std::string& file, const std::string& reason) override {
        if (!reasons_.empty()) {
            reasons_ += "; ";
        }
        reasons_ += file + ": " + reason;
    }
    const std::string& reasons() const { return reasons_; }
    void clear() { std::string().swap(reasons_); }

private:
    std::string reasons_;
};

void copyError(const char* first, const char* second, char* error, std::size_t size) {
    linkcore::copyCError(first, second, error, size);
}

void copyError(const std::string& text, char* error, std::size_t size) { copyError(text.c_str(), "", error, size); }

// How many pixels of 16-bit samples an 8-bit row is widened into at a time:
// a few KiB on the stack, whatever the row's length.
constexpr std::size_t kWidenPixels = 512;

// The name reasons give a link opened from memory.
const char* const kMemoryName = "<memory>";

}  // namespace

struct linkcore_link {
    // Declared before the transform, which reports into it.
    ReasonCollector reasons;
    linkcore::LinkTransform transform{reasons};
    // The formats of the link's input samples: Lab as ICCLab images hold it
    // for a link that takes Lab, unencoded otherwise, as linkconvert reads
    // an image of the link's input colour.
    linkcore::SampleFormat narrow = linkcore::kUnsigned8;
    linkcore::SampleFormat wide = linkcore::kUnsigned16;
    linkcore::LinkLab lab;
    std::size_t inputChannels = 0;
    std::size_t outputChannels = 0;
    linkcore::PixelConverter eightToEight;
    linkcore::PixelConverter sixteenToSixteen;
    linkcore::PixelConverter sixteenToEight;
    std::array<char, 5> inputSpace{};
    std::array<char, 5> outputSpace{};
    std::string description;

    // Loads the link from `profile`; false after the reasons were collected.
    bool open(const linkcore::ProfileBytes& profile);
};

namespace {

void copySignature(std::uint32_t signature, std::array<char, 5>& to) {
    const std::string text = linkcore::signatureText(signature);
    for (std::size_t i = 0; i < 4; ++i) {
        to[i] = i < text.size() ? text[i] : '?';
    }
    to[4] = '\0';
}

}  // namespace

bool linkcore_link::open(const linkcore::ProfileBytes& profile) {
    const std::string& name = profile.name();
    const linkcore::LinkHeader header = linkcore::LinkHeader::of(profile);
    if (!linkcore::checkDeviceLinkClass(name, header, reasons)) {
        return false;
    }
    // Links of one and two inputs (grey, duotones) as linkconvert takes them.
    transform.setMinimumInputChannels(linkcore::kMinInputChannels);
    if (transform.load(profile, 0) == 0) {
        return false;
    }
    lab = transform.lab();
    if (lab.input) {
        narrow = linkcore::kIccLab8;
        wide = linkcore::kIccLab16;
    }
    // Every depth is readied now: conversions then only read the plan.
    if (!transform.prepareInput(narrow) || !transform.prepareInput(wide)) {
        reasons.reason(name, "not enough memory for the link's " + linkcore::inputTablesWords(wide) + "input tables");
        return false;
    }
    eightToEight = transform.converterFor(narrow, linkcore::kUnsigned8);
    sixteenToSixteen = transform.converterFor(wide, linkcore::kUnsigned16);
    sixteenToEight = transform.converterFor(wide, linkcore::kUnsigned8);
    if (!eightToEight || !sixteenToSixteen || !sixteenToEight) {
        reasons.reason(name, "the link cannot be converted through at every depth");
        return false;
    }
    inputChannels = static_cast<std::size_t>(transform.inputChannels());
    outputChannels = static_cast<std::size_t>(transform.outputChannels());
    copySignature(header.inputSpace, inputSpace);
    copySignature(header.outputSpace, outputSpace);
    description = linkcore::readProfileRecord(profile).description;
    return true;
}

linkcore_link* linkcore::openCLink(const linkcore::ProfileBytes& profile, char* error, std::size_t errorSize) {
    linkcore_link* link = new (std::nothrow) linkcore_link;
    if (link == nullptr) {
        copyError(profile.name().c_str(), ": not enough memory to load the link", error, errorSize);
        return nullptr;
    }
    if (!link->open(profile)) {
        // A load that failed without a word still fails in words.
        copyError(link->reasons.reasons().empty() ? profile.name() + ": the device link cannot be used"
                                                  : link->reasons.reasons(),
                  error, errorSize);
        delete link;
        return nullptr;
    }
    link->reasons.clear();
    copyError("", error, errorSize);
    return link;
}

namespace {

// Whether `count` items of `size` bytes can be counted in a size_t, and how
// many bytes they are.
bool bytesOf(std::size_t count, std::size_t size, std::size_t& bytes) {
    if (size != 0 && count > std::numeric_limits<std::size_t>::max() / size) {
        return false;
    }
    bytes = count * size;
    return true;
}

bool aligned16(const void* pointer) { return reinterpret_cast<std::uintptr_t>(pointer) % alignof(std::uint16_t) == 0; }

// One row: the converter for the pair of depths, or the 8-bit samples widened
// piece by piece and taken through the 16-bit path.
void convertRow(const linkcore_link& link, int inBits, const std::uint8_t* in, int outBits, std::uint8_t* out,
                std::size_t width) {
    if (inBits == 8 && outBits == 8) {
        link.eightToEight.convert(in, out, width);
    } else if (inBits == 16 && outBits == 16) {
        link.sixteenToSixteen.convert(in, out, width);
    } else if (inBits == 16) {
        link.sixteenToEight.convert(in, out, width);
    } else {
        std::array<std::uint16_t, kWidenPixels * linkcore::kMaxInputChannels> wide;
        const std::size_t m = link.inputChannels;
        const std::size_t n = link.outputChannels;
        for (std::size_t done = 0; done < width;) {
            const std::size_t pixels = width - done < kWidenPixels ? width - done : kWidenPixels;
            linkcore::widenSamples(in + done * m, reinterpret_cast<std::uint8_t*>(wide.data()), pixels * m, m,
                                   link.narrow, link.lab);
            link.sixteenToSixteen.convert(wide.data(), out + done * n * 2, pixels);
            done += pixels;
        }
    }
}

}  // namespace

extern "C" {

const char* linkcore_version(void) { return LINKCORE_VERSION_STRING; }

linkcore_link* linkcore_open(const char* path, char* error, size_t error_size) {
    try {
        if (path == nullptr) {
            copyError("no path to a device link was given", error, error_size);
            return nullptr;
        }
        return linkcore::openCLink(linkcore::ProfileBytes::readFile(path), error, error_size);
    } catch (const std::bad_alloc&) {
        copyError(path, ": not enough memory to load the link", error, error_size);
    } catch (...) {
        copyError(path, ": the device link cannot be loaded", error, error_size);
    }
    return nullptr;
}

linkcore_link* linkcore_open_memory(const void* data, size_t size, char* error, size_t error_size) {
    try {
        if (data == nullptr) {
            copyError(kMemoryName, ": no bytes were given", error, error_size);
            return nullptr;
        }
        if (static_cast<std::uint64_t>(size) > linkcore::kMaxProfileBytes) {
            copyError(kMemoryName, ": more bytes than any profile can hold", error, error_size);
            return nullptr;
        }
        return linkcore::openCLink(linkcore::ProfileBytes::fromMemory(static_cast<const std::uint8_t*>(data), size, kMemoryName),
                        error, error_size);
    } catch (const std::bad_alloc&) {
        copyError(kMemoryName, ": not enough memory to load the link", error, error_size);
    } catch (...) {
        copyError(kMemoryName, ": the device link cannot be loaded", error, error_size);
    }
    return nullptr;
}

void linkcore_close(linkcore_link* link) { delete link; }

int linkcore_input_channels(const linkcore_link* link) {
    return link == nullptr ? 0 : static_cast<int>(link->inputChannels);
}

int linkcore_output_channels(const linkcore_link* link) {
    return link == nullptr ? 0 : static_cast<int>(link->outputChannels);
}

const char* linkcore_input_space(const linkcore_link* link) { return link == nullptr ? "" : link->inputSpace.data(); }

const char* linkcore_output_space(const linkcore_link* link) {
    return link == nullptr ? "" : link->outputSpace.data();
}

const char* linkcore_description(const linkcore_link* link) {
    return link == nullptr ? "" : link->description.c_str();
}

int linkcore_convert_rows(const linkcore_link* link, int in_bits, const void* in, size_t in_stride, int out_bits,
                          void* out, size_t out_stride, size_t width, size_t rows) {
    if (link == nullptr || in == nullptr || out == nullptr || (in_bits != 8 && in_bits != 16) ||
        (out_bits != 8 && out_bits != 16)) {
        return LINKCORE_BAD_ARGUMENT;
    }
    const std::size_t inBytes = static_cast<std::size_t>(in_bits / 8);
    const std::size_t outBytes = static_cast<std::size_t>(out_bits / 8);
    std::size_t inSamples = 0;
    std::size_t outSamples = 0;
    std::size_t inRow = 0;
    std::size_t outRow = 0;
    if (!bytesOf(width, link->inputChannels, inSamples) || !bytesOf(width, link->outputChannels, outSamples) ||
        !bytesOf(inSamples, inBytes, inRow) || !bytesOf(outSamples, outBytes, outRow)) {
        return LINKCORE_BAD_ARGUMENT;
    }
    const std::size_t inStep = in_stride == 0 ? inRow : in_stride;
    const std::size_t outStep = out_stride == 0 ? outRow : out_stride;
    // The last row's end must be addressable as well.
    std::size_t lastIn = 0;
    std::size_t lastOut = 0;
    constexpr std::size_t kMost = std::numeric_limits<std::size_t>::max();
    if (inStep < inRow || outStep < outRow ||
        (rows > 0 && (!bytesOf(rows - 1, inStep, lastIn) || !bytesOf(rows - 1, outStep, lastOut) ||
                      lastIn > kMost - inRow || lastOut > kMost - outRow))) {
        return LINKCORE_BAD_ARGUMENT;
    }
    if ((in_bits == 16 && (!aligned16(in) || inStep % 2 != 0)) ||
        (out_bits == 16 && (!aligned16(out) || outStep % 2 != 0))) {
        return LINKCORE_BAD_ARGUMENT;
    }
    if (width == 0 || rows == 0) {
        return LINKCORE_OK;  // nothing to convert, however many empty rows
    }
    const auto* inRows = static_cast<const std::uint8_t*>(in);
    auto* outRows = static_cast<std::uint8_t*>(out);
    for (std::size_t row = 0; row < rows; ++row) {
        convertRow(*link, in_bits, inRows + row * inStep, out_bits, outRows + row * outStep, width);
    }
    return LINKCORE_OK;
}

int linkcore_convert8(const linkcore_link* link, const uint8_t* in, uint8_t* out, size_t pixels) {
    return linkcore_convert_rows(link, 8, in, 0, 8, out, 0, pixels, 1);
}

int linkcore_convert16(const linkcore_link* link, const uint16_t* in, uint16_t* out, size_t pixels) {
    return linkcore_convert_rows(link, 16, in, 0, 16, out, 0, pixels, 1);
}

int linkcore_convert8to16(const linkcore_link* link, const uint8_t* in, uint16_t* out, size_t pixels) {
    return linkcore_convert_rows(link, 8, in, 0, 16, out, 0, pixels, 1);
}

int linkcore_convert16to8(const linkcore_link* link, const uint16_t* in, uint8_t* out, size_t pixels) {
    return linkcore_convert_rows(link, 16, in, 0, 8, out, 0, pixels, 1);
}

}  // extern "C"
