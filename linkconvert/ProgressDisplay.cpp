/*
 * Turns a batch's callbacks into lines on standard error. Progress counts are atomics that
 * converting threads raise, while the mutex guards the set of current files, the width on screen
 * and the writing of lines during the run. In the redrawn style a separate thread builds its line
 * from these a few times a second, and any other line first blanks what that thread drew. The
 * summary stops the thread before printing; the destructor does the same for a run that ends
 * without one.
 */
#include "ProgressDisplay.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "Terminal.h"

namespace linkconvert {

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(250);

std::uint64_t pixelsOf(const linktiff::PageSizes& pages) {
    std::uint64_t pixels = 0;
    for (const linktiff::PageSize& page : pages) {
        // Widened before multiplying, so that the area of a large page is computed in 64 bits.
        pixels += std::uint64_t{page.width} * page.height;
    }
    return pixels;
}

std::string fileNameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string minutesAndSeconds(double seconds) {
    // Rounded to the nearest second before it is split, so 59.6 shows as 1:00 and not 0:60; 3725
    // shows as 1:02:05.
    const long whole = static_cast<long>(seconds + 0.5);
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    }
    return text;
}

std::string finishedLine(const PlannedFile& file, const FileOutcome& outcome) {
    switch (outcome.status) {
    case FileStatus::Converted:
        return "converted: " + file.input + " -> " + file.output;
    case FileStatus::Skipped:
        return "skipped: " + file.input + ": " + outcome.reason + (file.output.empty() ? "" : " (" + file.output + ")");
    case FileStatus::Failed:
        return "failed: " + file.input + ": " + outcome.identifier + ": " + outcome.reason;
    case FileStatus::Interrupted:
        return "interrupted: " + file.input + " (nothing written to " + file.output + ")";
    case FileStatus::NotStarted:
        break;
    }
    return std::string();
}

// Counts characters, not bytes, of UTF-8 text, so that a line of non-ASCII
// names is cut and padded to the terminal's width.
std::size_t displayWidth(const std::string& text) {
    std::size_t width = 0;
    for (const char c : text) {
        width += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return width;
}

// Cuts just before the first character that does not fit, so a multi-byte character is kept whole
// or dropped whole. Text that fits is returned unchanged.
std::string cutToWidth(const std::string& text, std::size_t width) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (characters == width) {
                return text.substr(0, i);
            }
            ++characters;
        }
    }
    return text;
}

}  // namespace

ProgressDisplay::ProgressDisplay(const BatchPlan& plan, ProgressStyle style, const linkcore::ThreadStarter& starter)
    : plan_(plan), style_(style), pixels_(plan.files.size()), pixelsCounted_(plan.files.size()) {
    if (style_ != ProgressStyle::Redrawn) {
        return;
    }
    for (std::size_t i = 0; i < plan_.files.size(); ++i) {
        // An output the plan skips is not converted, and has no sizes.
        const std::optional<linktiff::PageSizes>& pages = plan_.files[i].pageSizes;
        pixels_[i] = pages ? pixelsOf(*pages) : 0;
        totalPixels_ += pixels_[i];
    }
    // Started last, because the thread reads totalPixels_ without synchronisation and the total
    // must not change once it runs.
    redrawer_ = starter.start([this] { redrawLoop(); });
}

ProgressDisplay::~ProgressDisplay() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    // Not joinable when the style needs no thread, when the starter gave none, or when the summary
    // has already joined it.
    if (redrawer_.joinable()) {
        redrawer_.join();
    }
}

void ProgressDisplay::started(std::size_t index) {
    const std::lock_guard<std::mutex> lock(mutex_);
    current_.insert(index);
}

void ProgressDisplay::pixelsWritten(std::size_t index, std::uint64_t pixels) {
    // The count passed in is a running total for the file, not an increment. Capping it at the
    // planned size and ignoring a value no higher than the last keeps the sum from overshooting or
    // going back: reports of 300, 200 and 500 add 300, 0 and 200.
    pixels = std::min(pixels, pixels_[index]);
    if (style_ != ProgressStyle::Redrawn || pixels <= pixelsCounted_[index]) {
        return;
    }
    pixelsDone_ += pixels - pixelsCounted_[index];
    pixelsCounted_[index] = pixels;
}

void ProgressDisplay::finished(std::size_t index, const FileOutcome& outcome) {
    // The file's pixels count as done whatever became of it, so that the
    // percentage reaches 100 and the time left reaches 0.
    if (style_ == ProgressStyle::Redrawn && outcome.status != FileStatus::Interrupted) {
        // Adds only the part not yet reported: a file of 1000 pixels that failed after 400 adds
        // 600. An interrupted file keeps just what it had counted.
        pixelsDone_ += pixels_[index] - pixelsCounted_[index];
    }
    ++filesDone_;
    const std::lock_guard<std::mutex> lock(mutex_);
    current_.erase(index);
    const bool failed = outcome.status == FileStatus::Failed;
    // A file's lines go out together, under the lock, its warning first, so
    // that a reader scanning the status lines sees what may be wrong with a
    // file before the line that says it is done.
    if (style_ != ProgressStyle::FailuresOnly && !outcome.warning.empty()) {
        printLine("warning: " + plan_.files[index].input + ": " + outcome.warning);
    }
    // Failures are printed in every style; the other outcomes get a line only in the log style,
    // since the redrawn line already counts them.
    if (style_ == ProgressStyle::FileLines || failed) {
        printLine(finishedLine(plan_.files[index], outcome));
    }
    if (style_ != ProgressStyle::FailuresOnly) {
        for (const std::string& notice : outcome.notices) {
            printLine("notice: " + plan_.files[index].input + ": " + notice);
        }
    }
}

void ProgressDisplay::summary(const BatchTotals& totals, double seconds, bool stopped) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Set under the same lock that clears the line, so the redrawing thread cannot draw it
        // again: on waking it finds the flag and leaves its loop.
        ending_ = true;
        clearRedrawn();
    }
    wake_.notify_all();
    if (redrawer_.joinable()) {
        // Joined after the lock is released, as the thread must take the mutex again to return
        // from its wait.
        redrawer_.join();
    }
    if (style_ == ProgressStyle::FailuresOnly) {
        return;
    }
    char line[256];
    if (stopped) {
        std::snprintf(line, sizeof line,
                      "linkconvert: stopped: %lu converted, %lu skipped, %lu failed, %lu interrupted, %lu not started "
                      "in %.2f s\n",
                      static_cast<unsigned long>(totals.converted), static_cast<unsigned long>(totals.skipped),
                      static_cast<unsigned long>(totals.failed), static_cast<unsigned long>(totals.interrupted),
                      static_cast<unsigned long>(totals.notStarted), seconds);
    } else {
        std::snprintf(line, sizeof line, "linkconvert: %lu converted, %lu skipped, %lu failed in %.2f s\n",
                      static_cast<unsigned long>(totals.converted), static_cast<unsigned long>(totals.skipped),
                      static_cast<unsigned long>(totals.failed), seconds);
    }
    std::fputs(line, stderr);
    std::fflush(stderr);
}

void ProgressDisplay::redrawLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!ending_) {
        // A floor of 20 columns keeps the width minus one positive and leaves room for the counts
        // even if the terminal reports a tiny width or none.
        const unsigned columns = std::max(programsupport::terminalColumns(), 20u);
        // One column stays free: writing into the last one wraps some
        // terminals onto a new line.
        const std::string text = cutToWidth(statusLine(columns), columns - 1);
        const std::size_t width = displayWidth(text);
        std::string line = "\r" + text;
        // The carriage return only overwrites, so a shorter line is padded with spaces: 50
        // characters after 62 get 12 spaces to wipe the old tail.
        if (width < shownWidth_) {
            line.append(shownWidth_ - width, ' ');
        }
        shownWidth_ = width;
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
        // The wait releases the mutex, which is when converting threads can print their lines and
        // change the current set. The flag is tested on waking, so ending does not have to sit out
        // the interval.
        wake_.wait_for(lock, kRedrawInterval, [this] { return ending_; });
    }
}

std::string ProgressDisplay::statusLine(unsigned columns) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const std::uint64_t done = std::min<std::uint64_t>(pixelsDone_.load(), totalPixels_);
    // A plan with no countable pixels stays at 0% rather than dividing by zero, and the test below
    // then leaves out the time left.
    const double fraction = totalPixels_ == 0 ? 0.0 : static_cast<double>(done) / static_cast<double>(totalPixels_);
    std::string line = "[" + std::to_string(filesDone_.load()) + "/" + std::to_string(plan_.files.size()) + "] " +
                       std::to_string(static_cast<int>(fraction * 100.0)) + "%";
    // The rate settles after a moment; before that an estimate misleads.
    if (fraction > 0.0 && elapsed >= 1.0) {
        // Assumes the rate so far holds: 30 seconds for a quarter of the pixels gives 30 * 0.75 /
        // 0.25, shown as 1:30 left.
        line += ", " + minutesAndSeconds(elapsed * (1.0 - fraction) / fraction) + " left";
    }
    for (const std::size_t index : current_) {
        // Stops adding names once the line is full. The last name may run over, and the caller
        // cuts it.
        if (displayWidth(line) >= columns) {
            break;
        }
        line += "  " + fileNameOf(plan_.files[index].input);
    }
    return line;
}

void ProgressDisplay::printLine(const std::string& line) {
    clearRedrawn();
    std::fputs((line + "\n").c_str(), stderr);
    std::fflush(stderr);
}

// Does nothing when no line is on screen, so printLine can call it in every style. Resetting the
// width tells the next redraw that there is no old tail to cover.
void ProgressDisplay::clearRedrawn() {
    if (shownWidth_ == 0) {
        return;
    }
    std::string blank = "\r";
    blank.append(shownWidth_, ' ');
    blank += "\r";
    std::fputs(blank.c_str(), stderr);
    shownWidth_ = 0;
}

}  // namespace linkconvert
