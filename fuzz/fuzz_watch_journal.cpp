// A watched folder's journal text, as a killed run may leave it, read into
// the commits still open: whatever the text, nothing crashes or overruns,
// each temporary file has at most one open commit, and the records hold no
// more than the text held.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "WatchJournal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<linkconvert::CommitRecord> commits = linkconvert::openCommits(text);
    std::set<std::string> temporaries;
    std::size_t bytes = 0;
    for (const linkconvert::CommitRecord& commit : commits) {
        linkfuzz::check(temporaries.insert(commit.temporary).second, "one open commit per temporary file");
        bytes += commit.temporary.size() + commit.output.size() + commit.original.size() + commit.done.size() +
                 (commit.replace ? 1 : 0);
    }
    // Each record comes from a line of its own, whose escapes only shorten
    // what they stand for.
    linkfuzz::check(bytes <= size, "the open commits hold no more than the text");
    return 0;
}
