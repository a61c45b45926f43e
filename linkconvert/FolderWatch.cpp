/*
 * Finds the files that have finished arriving in a folder and hands their names to a caller.
 * start() sets up inotify watches where it can and lists what is already there; completeFiles() is
 * then called again and again, and falls back on repeated listings when there are no events. A
 * listed file waits in candidates_ until its state has stayed the same for the settle time, while
 * a close or move event sends it straight to complete_. Names handed out are remembered in
 * handedOut_, so the caller must answer each with forget() or reconsider() before a new arrival
 * under that name is passed on.
 */
#include "FolderWatch.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#include "FileRead.h"

#if defined(__linux__)
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace linkconvert {

namespace fs = std::filesystem;

namespace {

// How often a polled folder is listed: often enough that the settle time
// is kept to within a quarter, never more than once every 50 ms.
std::chrono::milliseconds scanInterval(double settleSeconds) {
    // A quarter of the settle time in milliseconds: 2 s gives 500, while 0.1 s gives 25, raised to
    // 50, and 10 s gives 2500, cut to 1000.
    const double quarter = settleSeconds * 250.0;
    return std::chrono::milliseconds(static_cast<long long>(std::clamp(quarter, 50.0, 1000.0)));
}

std::string utf8Of(const fs::path& path) { return path.u8string(); }

}  // namespace

// Links and special files pass too, since only a missing entry or a folder is turned down; `state`
// is then left untouched.
bool readFileState(const std::string& path, FileState& state) {
    const programsupport::Entry entry = programsupport::entryAt(path);
    if (entry.kind == programsupport::EntryKind::Missing || entry.kind == programsupport::EntryKind::Folder) {
        return false;
    }
    state = entry.identity;
    return true;
}

namespace {

#if defined(__linux__)
bool isRegularFile(const std::string& path) {
    return programsupport::entryAt(path).kind == programsupport::EntryKind::Regular;
}
#endif

// Whether the entry is a folder itself (not a link to one).
bool isRealFolder(const fs::directory_entry& entry) {
    // symlink_status does not follow links, so a link to a folder is treated as a file to hand
    // out, not as a folder to enter.
    std::error_code error;
    return entry.symlink_status(error).type() == fs::file_type::directory;
}

}  // namespace

bool watchedName(const std::string& fileName) {
    if (fileName.empty() || fileName[0] == '.') {
        return false;
    }
    std::string lower;
    for (const char c : fileName) {
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // What the systems leave in folders by themselves: thumbnail caches,
    // folder settings, a custom icon's file.
    return lower != "thumbs.db" && lower != "ehthumbs.db" && lower != "desktop.ini" && fileName != "Icon\r";
}

#if defined(__linux__)

// Owns the inotify descriptor, whose closing also ends its watches. The map is needed because an
// event carries only a watch descriptor and a name inside that folder, not a full path.
struct FolderWatch::Events {
    int fd = -1;
    std::map<int, std::string> folders;  // watch descriptor -> folder (UTF-8)
    ~Events() {
        if (fd >= 0) {
            close(fd);
        }
    }
    bool add(const std::string& folder) {
        // Not the files leaving the folder: each converted original does,
        // and its caller says when (forget), without waking the watch.
        // A link in place of the folder is not followed.
        constexpr std::uint32_t kMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_ONLYDIR | IN_DONT_FOLLOW;
        const int wd = inotify_add_watch(fd, folder.c_str(), kMask);
        if (wd < 0) {
            return false;
        }
        // The kernel returns the same descriptor for a folder it already watches, so adding a
        // renamed folder again replaces its old path here.
        folders[wd] = folder;
        return true;
    }
};

#else

struct FolderWatch::Events {};

#endif

FolderWatch::FolderWatch(Settings settings) : settings_(std::move(settings)) {}
// Defined here, where Events is a complete type, as destroying events_ requires.
FolderWatch::~FolderWatch() = default;

bool FolderWatch::usesEvents() const { return events_ != nullptr; }

bool FolderWatch::wantedFolder(const std::string& path) const {
    const fs::path relative = linkcore::pathFromUtf8(path).lexically_relative(linkcore::pathFromUtf8(settings_.folder));
    // With /in watched, /in itself gives "." and is wanted, while /other gives "../other" and is
    // not. The empty test comes first because the character after it is read from the path.
    if (relative.empty() || relative.native()[0] == '.') {
        return relative == fs::path(".");
    }
    bool first = true;
    for (const fs::path& part : relative) {
        const std::string name = utf8Of(part);
        // A hidden folder is refused at any depth, but done and failed only directly below the
        // watched folder: /in/done/a is refused, /in/a/done is wanted.
        if (name.empty() || name[0] == '.' || (first && (name == "done" || name == "failed"))) {
            return false;
        }
        first = false;
    }
    return true;
}

bool FolderWatch::wanted(const std::string& path) const {
    const fs::path file = linkcore::pathFromUtf8(path);
    if (!watchedName(utf8Of(file.filename()))) {
        return false;
    }
    const fs::path parent = file.parent_path();
    if (!settings_.recursive) {
        // Compared as text after normalizing, so ./in and in are the same folder; links are not
        // resolved.
        return parent.lexically_normal() == linkcore::pathFromUtf8(settings_.folder).lexically_normal();
    }
    return wantedFolder(utf8Of(parent));
}

bool FolderWatch::start(std::string& reason) {
    std::error_code error;
    if (!fs::is_directory(linkcore::pathFromUtf8(settings_.folder), error)) {
        reason = "not a folder that can be watched";
        return false;
    }
#if defined(__linux__)
    if (!settings_.polling) {
        // Kept local until the watches are set: if one cannot be added, the whole set is dropped
        // and events_ stays null, which selects polling.
        auto events = std::make_unique<Events>();
        events->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        bool watching = events->fd >= 0 && events->add(settings_.folder);
        if (watching && settings_.recursive) {
            fs::recursive_directory_iterator it(linkcore::pathFromUtf8(settings_.folder),
                                                fs::directory_options::skip_permission_denied, error);
            for (; watching && !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
                if (!isRealFolder(*it)) {
                    continue;
                }
                if (!wantedFolder(utf8Of(it->path()))) {
                    it.disable_recursion_pending();
                    continue;
                }
                watching = events->add(utf8Of(it->path()));
            }
        }
        // Without events (too many folders for the kernel's limit, say) the
        // folder is polled.
        if (watching) {
            events_ = std::move(events);
        }
    }
#endif
    // Listed after the watches are in place, so a file arriving in between is caught by the
    // listing, by an event or by both; markComplete sorts out the doubles.
    scan(settings_.folder, true);
    lastScan_ = Clock::now();
    return true;
}

void FolderWatch::scan(const std::string& folder, bool atStart) {
    std::error_code error;
    std::set<std::string> present;
    auto take = [&](const fs::directory_entry& entry) {
        if (isRealFolder(entry)) {
            return;
        }
        const std::string path = utf8Of(entry.path());
        if (!wanted(path)) {
            return;
        }
        // Recorded before the known names are skipped, because the clean-up at the end needs to
        // see handed-out files that are still there.
        present.insert(path);
        // A known name is left alone; making it a candidate again would restart its settle time or
        // hand it out twice.
        if (handedOut_.count(path) != 0 || candidates_.count(path) != 0 ||
            std::find(complete_.begin(), complete_.end(), path) != complete_.end()) {
            return;
        }
        Candidate candidate;
        if (!readFileState(path, candidate.state)) {
            return;
        }
        candidate.unchangedSince = Clock::now();
        // A file already quiet for longer than the settle time is dated back, so the first
        // settle() that finds it unchanged passes it. With 2 s to settle, one written 10 s ago is
        // ready at once, and one written 1 s ago waits 2 s from now.
        if (atStart && programsupport::secondsSinceWritten(candidate.state) > settings_.settleSeconds) {
            candidate.unchangedSince -=
                std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(settings_.settleSeconds));
        }
        candidates_[path] = candidate;
    };
    const fs::path root = linkcore::pathFromUtf8(folder);
    if (settings_.recursive) {
        fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
        for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (isRealFolder(*it)) {
                if (!wantedFolder(utf8Of(it->path()))) {
                    it.disable_recursion_pending();
                }
                continue;
            }
            take(*it);
        }
    } else {
        for (fs::directory_iterator it(root, error); !error && it != fs::directory_iterator(); it.increment(error)) {
            take(*it);
        }
    }
    // A full listing of the watched folder also tells which files are gone.
    if (folder == settings_.folder && !error) {
        for (auto it = handedOut_.begin(); it != handedOut_.end();) {
            it = present.count(*it) == 0 ? handedOut_.erase(it) : std::next(it);
        }
    }
}

void FolderWatch::settle() {
    const Clock::time_point now = Clock::now();
    const auto settleTime = std::chrono::duration<double>(settings_.settleSeconds);
    for (auto it = candidates_.begin(); it != candidates_.end();) {
        FileState state;
        if (!readFileState(it->first, state)) {
            it = candidates_.erase(it);  // gone, or no longer a file
            continue;
        }
        Candidate& candidate = it->second;
        // A change starts the wait over: with 2 s to settle, a file that is seen to change after
        // 1.5 s is ready 3.5 s after it was first seen, at the earliest.
        if (state != candidate.state) {
            candidate.state = state;
            candidate.unchangedSince = now;
            ++it;
            continue;
        }
        if (now - candidate.unchangedSince >= settleTime) {
            // Copied because the erase destroys the key. The iterator has moved on by the time
            // markComplete erases the same path again, so it stays valid.
            const std::string complete = it->first;
            it = candidates_.erase(it);
            markComplete(complete);
            continue;
        }
        ++it;
    }
}

// Queues a path at most once. If the caller still holds the file, the new arrival is only noted,
// so that one name is not in work twice; forget() queues it later.
void FolderWatch::markComplete(const std::string& path) {
    candidates_.erase(path);
    if (handedOut_.count(path) != 0) {
        arrivedAgain_.insert(path);
        return;
    }
    if (std::find(complete_.begin(), complete_.end(), path) != complete_.end()) {
        return;
    }
    complete_.push_back(path);
}

void FolderWatch::forget(const std::string& path) {
    // Erased first, since markComplete would otherwise find the path still handed out and merely
    // note it again.
    handedOut_.erase(path);
    if (arrivedAgain_.erase(path) != 0) {
        markComplete(path);
    }
}

void FolderWatch::reconsider(const std::string& path) {
    handedOut_.erase(path);
    // The noted arrival can go, because the state read below already includes it and the file
    // settles afresh. A file that is gone is simply dropped.
    arrivedAgain_.erase(path);
    Candidate candidate;
    candidate.unchangedSince = Clock::now();
    if (readFileState(path, candidate.state)) {
        candidates_[path] = candidate;
    }
}

std::vector<std::string> FolderWatch::completeFiles(std::chrono::milliseconds wait) {
    const Clock::time_point until = Clock::now() + wait;
#if defined(__linux__)
    if (events_ != nullptr) {
        pollfd descriptor{events_->fd, POLLIN, 0};
        const auto waitMs = static_cast<int>(std::max<long long>(0, wait.count()));
        // Waits only when nothing is ready yet. An event that completes no file also ends the
        // wait, so an empty result can come before `wait` is over.
        if (poll(&descriptor, 1, complete_.empty() ? waitMs : 0) > 0) {
            alignas(inotify_event) char buffer[64 * 1024];
            for (;;) {
                // The descriptor is non-blocking, so once the queue is drained the read fails and
                // ends the loop.
                const ssize_t length = read(events_->fd, buffer, sizeof buffer);
                if (length <= 0) {
                    break;
                }
                for (ssize_t at = 0; at < length;) {
                    inotify_event event;
                    std::memcpy(&event, buffer + at, sizeof event);
                    const char* name = buffer + at + sizeof(inotify_event);
                    // len counts the zero padding after the name: a 16-byte header with len 16
                    // moves on by 32. It is done before the checks below, whose continue would
                    // otherwise meet the same event for ever.
                    at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
                    // Tested before the folder lookup, because an overflow event belongs to no
                    // watch and would be skipped there.
                    if ((event.mask & IN_Q_OVERFLOW) != 0) {
                        // Events were lost: whatever is there now settles.
                        scan(settings_.folder);
                        continue;
                    }
                    const auto folder = events_->folders.find(event.wd);
                    // An event without a name concerns the watched folder itself, not a file in
                    // it.
                    if (folder == events_->folders.end() || event.len == 0) {
                        continue;
                    }
                    const std::string path = folder->second + "/" + std::string(name);
                    if ((event.mask & IN_ISDIR) != 0) {
                        if ((event.mask & (IN_CREATE | IN_MOVED_TO)) != 0 && settings_.recursive &&
                            wantedFolder(path)) {
                            // The watch comes before the listing, so a file put in between is not
                            // missed.
                            events_->add(path);
                            scan(path);  // what it already holds settles
                        }
                        continue;
                    }
                    // A writer's close or a rename into the folder marks a file as whole, so it
                    // skips the settle time.
                    if ((event.mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0 && wanted(path)) {
                        markComplete(path);
                    } else if ((event.mask & IN_CREATE) != 0 && wanted(path) && !isRegularFile(path)) {
                        // A link, FIFO or socket made in place is never
                        // written and closed: it is whole as it is made.
                        markComplete(path);
                    }
                }
            }
        }
        // Needed with events too: files found by a listing or put back by reconsider() may bring
        // no further event and become ready by time alone.
        settle();
    }
#endif
    if (events_ == nullptr) {
        // With a wait of zero the loop does not run, and only what was already complete is
        // returned.
        while (complete_.empty() && Clock::now() < until) {
            if (Clock::now() - lastScan_ >= scanInterval(settings_.settleSeconds)) {
                scan(settings_.folder);
                lastScan_ = Clock::now();
            }
            settle();
            if (complete_.empty()) {
                // Sleeps 25 ms or what is left of the wait, if less; the lower bound of zero
                // covers a deadline that passed during the scan.
                std::this_thread::sleep_for(std::min<Clock::duration>(
                    std::chrono::milliseconds(25), std::max<Clock::duration>(Clock::duration::zero(), until - Clock::now())));
            }
        }
    }
    std::vector<std::string> complete;
    complete.swap(complete_);
    for (const std::string& path : complete) {
        // Marked before the caller sees the names, so a later event for one of them is held back
        // until forget().
        handedOut_.insert(path);
    }
    return complete;
}

}  // namespace linkconvert
