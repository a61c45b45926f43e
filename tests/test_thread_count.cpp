// The conversion's thread count: LINK_THREADS when it holds a usable count,
// capped, and otherwise the processor count, never below one.
#include <gtest/gtest.h>

#include <string>

#include "ThreadCount.h"

// A setting counts only if the whole text is one plain number, blanks around it allowed. Any other
// text is treated as unset, so the processor count applies.
TEST(ThreadCount, ValidSettingsWinAndAnythingElseLeavesTheProcessorCount) {
    struct Case {
        const char* setting;  // nullptr: unset
        unsigned processors;
        unsigned threads;
    };
    // Too large is capped, not rejected: the 23-digit number must not overflow into a small or
    // zero count. In the last row 0 is no usable count and the processor count is 0 too, so the
    // floor of 1 applies.
    const Case cases[] = {
        {nullptr, 6, 6},   {nullptr, 0, 1},     {nullptr, 1000, linkcore::kMaxThreads},
        {"1", 6, 1},       {"3", 6, 3},         {" 12\n", 2, 12},
        {"007", 2, 7},     {"64", 2, 64},       {"65", 2, linkcore::kMaxThreads},
        {"99999999999999999999999", 2, linkcore::kMaxThreads},
        {"", 6, 6},        {"   ", 6, 6},        {"0", 6, 6},
        {"-2", 6, 6},      {"+2", 6, 6},         {"abc", 6, 6},
        {"4x", 6, 6},      {"2.5", 6, 6},        {"2 3", 6, 6},
        {"0", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("LINK_THREADS=") + (c.setting != nullptr ? "[" + std::string(c.setting) + "]" : "unset") +
                     ", " + std::to_string(c.processors) + " processors");
        EXPECT_EQ(linkcore::threadCountFor(c.setting, c.processors), c.threads);
    }
}
