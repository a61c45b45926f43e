// The engine as a library: profiles parsed from memory as from their files,
// messages only through the caller's sink, and transforms of different links
// loaded and used on several threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "LinkHeader.h"
#include "LinkTransform.h"
#include "MessageSink.h"
#include "ProfileBuilder.h"
#include "RecordingSink.h"
#include "ProfileBytes.h"
#include "ProfileReader.h"

using linkcore::LinkTransform;
using linkcore::ProfileBytes;
using linktest::Bytes;

namespace {

using linktest::RecordingSink;

// Runs `work` with standard output and standard error captured; what they
// received.
template <typename Work>
std::string streamsDuring(Work work) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    work();
    const std::string out = testing::internal::GetCapturedStdout();
    return out + testing::internal::GetCapturedStderr();
}

struct Link {
    std::string name;
    Bytes bytes;
    std::string path;
};

// What a transform gives for a run of pixels: the traced scanline and the
// 8-bit and 16-bit conversions.
struct Conversion {
    std::vector<std::uint8_t> line;
    std::vector<std::uint8_t> narrow;
    std::vector<std::uint16_t> wide;
};

constexpr std::int32_t kPixels = 300;

Conversion convertThrough(LinkTransform& transform) {
    const auto m = static_cast<std::size_t>(transform.inputChannels());
    const auto n = static_cast<std::size_t>(transform.outputChannels());
    const auto pixels = static_cast<std::size_t>(kPixels);
    std::mt19937 random(static_cast<unsigned>(m * 10 + n));
    std::vector<std::uint8_t> input(pixels * m);
    std::vector<std::uint16_t> wideInput(pixels * m);
    for (std::size_t i = 0; i < input.size(); ++i) {
        wideInput[i] = static_cast<std::uint16_t>(random());
        input[i] = static_cast<std::uint8_t>(wideInput[i] >> 8);
    }
    Conversion result{std::vector<std::uint8_t>(pixels * n), std::vector<std::uint8_t>(pixels * n),
                      std::vector<std::uint16_t>(pixels * n)};
    EXPECT_EQ(transform.convertLine(input.data(), result.line.data(), 1), 1);
    transform.convertPixels(input.data(), result.narrow.data(), pixels);
    EXPECT_TRUE(transform.prepareSixteenBitInput());
    transform.convertPixels(wideInput.data(), result.wide.data(), pixels);
    return result;
}

bool operator==(const Conversion& a, const Conversion& b) {
    return a.line == b.line && a.narrow == b.narrow && a.wide == b.wide;
}

// One round of a link's work: a load from the file and its conversions, and
// a load from memory of the link's first half (refused, with its reason).
struct Round {
    Conversion conversion;
    std::string text;
    std::string reasons;
};

Round runRound(const Link& link) {
    RecordingSink sink;
    Round round;
    {
        LinkTransform transform(sink);
        EXPECT_EQ(transform.load(link.path, kPixels), 1);
        round.conversion = convertThrough(transform);
    }
    const Bytes cut(link.bytes.begin(), link.bytes.begin() + static_cast<std::ptrdiff_t>(link.bytes.size() / 2));
    LinkTransform refused(sink);
    EXPECT_EQ(refused.load(ProfileBytes::fromMemory(cut.data(), cut.size(), link.name + " (cut)"), kPixels), 0);
    round.text = sink.text();
    round.reasons = sink.reasons();
    return round;
}

class EngineLibraryTest : public testing::Test {
protected:
    Link makeLink(const std::string& name, const Bytes& bytes) {
        const std::string path = dir_.file(name + ".icc");
        linktest::writeFile(path, bytes);
        return {name, bytes, path};
    }

    // A lut16 3-to-4 link and a lut8 4-to-3 link: their messages, channel
    // counts and results all differ.
    Link rgbToCmyk() {
        return makeLink("rgb-cmyk", linktest::buildDeviceLink(linktest::makeLutFields(true, 3, 4, 9, 64, 32)));
    }
    Link cmykToRgb() {
        return makeLink("cmyk-rgb", linktest::buildDeviceLink(linktest::makeLutFields(false, 4, 3, 5)));
    }

private:
    linktest::TempDir dir_;
};

}  // namespace

// Two links, each loaded and converted again and again on a thread of its
// own with its own sink, give what each gives alone; every sink holds its own
// link's messages and nothing of the other's; the standard streams get none.
TEST_F(EngineLibraryTest, TwoLinksOnTwoThreads) {
    const Link links[2] = {rgbToCmyk(), cmykToRgb()};
    const Round alone[2] = {runRound(links[0]), runRound(links[1])};
    ASSERT_FALSE(alone[0].conversion == alone[1].conversion);
    EXPECT_EQ(alone[0].text.rfind("Number of Output channel is 4.\n", 0), 0u) << alone[0].text;
    EXPECT_EQ(alone[1].text.rfind("Number of Output channel is 3.\n", 0), 0u) << alone[1].text;
    EXPECT_EQ(alone[0].reasons, "rgb-cmyk (cut): tag 1 of the tag table lies outside the file or is too short\n");

    constexpr int kRounds = 20;
    std::vector<Round> rounds[2];
    const std::string streams = streamsDuring([&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t) {
            threads.emplace_back([&, t] {
                for (int r = 0; r < kRounds; ++r) {
                    rounds[t].push_back(runRound(links[t]));
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    });
    EXPECT_EQ(streams, "");
    for (int t = 0; t < 2; ++t) {
        SCOPED_TRACE(links[t].name);
        ASSERT_EQ(rounds[t].size(), static_cast<std::size_t>(kRounds));
        for (const Round& round : rounds[t]) {
            EXPECT_TRUE(round.conversion == alone[t].conversion);
            EXPECT_EQ(round.text, alone[t].text);
            EXPECT_EQ(round.reasons, alone[t].reasons);
        }
    }
}

// The bytes of a profile handed over from memory give the transform, the
// reports and the messages its file gives, the messages naming the profile
// by the name given with the bytes.
TEST_F(EngineLibraryTest, MemoryGivesWhatTheFileGives) {
    linktest::AtoBFields atob = linktest::makeAtoBFields(3, 4, 5);
    atob.aCurves.assign(3, linktest::gammaCurv(0x0233));
    const Link links[] = {rgbToCmyk(), cmykToRgb(),
                          makeLink("atob", linktest::buildDeviceLinkWithTag(linktest::buildAtoBTag(atob)))};
    for (const Link& link : links) {
        SCOPED_TRACE(link.name);
        const ProfileBytes fromFile = ProfileBytes::readFile(link.path);
        ASSERT_TRUE(fromFile.opened());
        ASSERT_EQ(Bytes(fromFile.data(), fromFile.data() + fromFile.size()), link.bytes);
        const ProfileBytes inMemory = ProfileBytes::fromMemory(link.bytes.data(), link.bytes.size(), link.path);

        RecordingSink fileSink;
        RecordingSink memorySink;
        LinkTransform fileTransform(fileSink);
        LinkTransform memoryTransform(memorySink);
        ASSERT_EQ(fileTransform.load(link.path, kPixels), 1);
        ASSERT_EQ(memoryTransform.load(inMemory, kPixels), 1);
        EXPECT_TRUE(convertThrough(memoryTransform) == convertThrough(fileTransform));

        linkcore::LutSlot fileSlot;
        linkcore::LutSlot memorySlot;
        ASSERT_NE(fileSlot.readDeviceLinkLut(link.path, 1, fileSink), nullptr);
        ASSERT_NE(memorySlot.readDeviceLinkLut(inMemory, 1, memorySink), nullptr);
        fileSlot.get()->report(fileSink);
        memorySlot.get()->report(memorySink);
        EXPECT_EQ(memorySink.text(), fileSink.text());
        EXPECT_NE(memorySink.text().find("Profile Class     :   6C696E6B, link\n"), std::string::npos);

        const linkcore::LinkHeader header = linkcore::LinkHeader::of(inMemory);
        EXPECT_TRUE(header.read && header.isDeviceLink());
        EXPECT_EQ(header.inputSpace, linkcore::LinkHeader::of(link.path).inputSpace);
    }
}

// Every message of a failing step goes to the sink handed over, the
// identifier as text and the reason naming the file, and nothing reaches
// standard output or standard error. (The trace and the reports do the same
// in the tests above.)
TEST_F(EngineLibraryTest, MessagesReachTheCallersSinkOnly) {
    const Link link = rgbToCmyk();
    Bytes printer = link.bytes;
    const std::string printerClass = "prtr";
    std::copy(printerClass.begin(), printerClass.end(), printer.begin() + 12);
    const Link nineInputs = makeLink("nine", linktest::buildDeviceLink(linktest::makeLutFields(false, 9, 3, 2)));
    const Bytes tenBytes(10, 'x');
    const std::string missing = link.path + ".missing";
    struct Case {
        const char* name;
        std::function<void(linkcore::MessageSink&)> step;
        const char* text;
        std::string reasons;
    };
    const Case cases[] = {
        {"missing file",
         [&](linkcore::MessageSink& sink) { linkcore::LutSlot().readDeviceLinkLut(missing, 0, sink); },
         "ERR_MAIN_READ_PROFILEHEADER\n", missing + ": the profile cannot be opened\n"},
        {"ten bytes in memory",
         [&](linkcore::MessageSink& sink) {
             linkcore::LutSlot().readDeviceLinkLut(ProfileBytes::fromMemory(tenBytes.data(), 10, "embedded"), 0,
                                                   sink);
         },
         "ERR_MAIN_READ_PROFILEHEADER\n",
         "embedded: the file is shorter than a profile header (128 bytes); it is not an ICC profile\n"},
        {"nine inputs",
         [&](linkcore::MessageSink& sink) { LinkTransform(sink).load(nineInputs.path, 10); },
         "Number of Output channel is 3.\nNumber of Input channel must be 8 or less.\n",
         nineInputs.path + ": the link takes 9 input channels; only 3 to 8 can be converted\n"},
        {"printer class",
         [&](linkcore::MessageSink& sink) {
             const ProfileBytes bytes = ProfileBytes::fromMemory(printer.data(), printer.size(), "printer.icc");
             EXPECT_FALSE(linkcore::checkDeviceLinkClass(bytes.name(), linkcore::LinkHeader::of(bytes), sink));
         },
         "ERR_MAIN_NOTEXIST_DEVICELINKDATA\n",
         "printer.icc: the profile's class is 'prtr' (an output device profile), not 'link'; it holds no "
         "device-link transform\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSink sink;
        EXPECT_EQ(streamsDuring([&] { c.step(sink); }), "");
        EXPECT_EQ(sink.text(), c.text);
        EXPECT_EQ(sink.reasons(), c.reasons);
    }
}
