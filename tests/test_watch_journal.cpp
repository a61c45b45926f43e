// The recovery of a watched folder after a kill, and the placing of an
// output, with file-system steps that fail on purpose: whatever fails, no
// output is lost, no original moves to done/ before its output is in place,
// and no file standing at a name is replaced.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

#include "FileConversion.h"
#include "FileIdentity.h"
#include "Platform.h"
#include "FileOperations.h"
#include "ProfileBuilder.h"
#include "WatchJournal.h"

namespace {

namespace fs = std::filesystem;
using linkconvert::CommitRecord;
using linkconvert::FileOperations;
using linkconvert::Recovery;
using linkconvert::WatchJournal;
using linktest::Bytes;

// The system's steps, but for renames into, and syncs of, paths holding
// `failAt`, which fail with `error`.
class FailingFiles : public FileOperations {
public:
    std::string failRenameInto;
    std::string failSyncOf;
    std::error_code error = std::make_error_code(std::errc::read_only_file_system);

    std::error_code rename(const std::string& from, const std::string& to, bool replace) override {
        if (!failRenameInto.empty() && to.find(failRenameInto) != std::string::npos) {
            return error;
        }
        return FileOperations::rename(from, to, replace);
    }
    std::error_code syncFile(const std::string& path) override {
        if (!failSyncOf.empty() && path.find(failSyncOf) != std::string::npos) {
            return error;
        }
        return FileOperations::syncFile(path);
    }
};

std::string text(const std::string& path) {
    const Bytes bytes = linktest::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}
void put(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    linktest::writeFile(path, Bytes(content.begin(), content.end()));
}

// A watched folder as a run killed after its commit line left it: the
// original in in/, its complete output under its temporary name in out/.
struct KilledRun {
    linktest::TempDir dir;
    std::string in = dir.file("in");
    std::string out = dir.file("out");
    CommitRecord record;

    KilledRun() {
        record.original = in + "/photo.tif";
        record.temporary = out + "/.photo.tif.linkconvert-partial-1-0";
        record.output = out + "/photo.tif";
        record.done = in + "/done/photo.tif";
        put(record.original, "original");
        record.identity = programsupport::entryAt(record.original).identity;
        fs::create_directories(out);
        WatchJournal journal(in, out);
        Recovery nothing;
        std::string reason;
        EXPECT_TRUE(journal.recover(nothing, reason)) << reason;
        put(record.temporary, "output");
        EXPECT_TRUE(journal.commit(record, reason)) << reason;
    }
    // The journal as an older version wrote it, with no identities.
    void recommitWithoutIdentity() {
        const std::string journal = in + "/.linkconvert-journal";
        const std::string lines = text(journal);
        put(journal, std::regex_replace(lines, std::regex(",?\"identity\":\\[[^\\]]*\\]"), ""));
        ASSERT_EQ(text(journal).find("identity"), std::string::npos);
    }
    Recovery recover(FileOperations& files) const {
        WatchJournal journal(in, out, files);
        Recovery recovery;
        std::string reason;
        EXPECT_TRUE(journal.recover(recovery, reason)) << reason;
        return recovery;
    }
};

TEST(WatchJournal, RecoveryFinishesWhatItCanAndKeepsTheRestForTheNextStart) {
    const struct {
        const char* name;
        std::string failRenameInto;  // relative to the folder, "" for none
        bool removeTemporary;        // the kill came after the rename
        std::vector<std::string> taken;
        // What the first recovery leaves: where the output and the original are.
        std::vector<std::pair<std::string, std::string>> after;
        bool held;
        // Before the recovery: the original replaced by a new file of its
        // name (a shop reusing names while the watch was down), or the
        // commit made by an older version, which recorded no identity.
        bool newFileAtTheName = false;
        bool noIdentity = false;
    } cases[] = {
        {"nothing fails", "", false, {}, {{"out/photo.tif", "output"}, {"in/done/photo.tif", "original"}}, false},
        {"the output cannot be put in place", "out/", false, {},
         {{"out/.photo.tif.linkconvert-partial-1-0", "output"}, {"in/photo.tif", "original"}}, true},
        {"the original cannot be moved", "in/done", false, {},
         {{"out/photo.tif", "output"}, {"in/photo.tif", "original"}}, true},
        {"the names are taken", "", false, {"out/photo.tif", "in/done/photo.tif"},
         {{"out/photo-1.tif", "output"}, {"in/done/photo-1.tif", "original"}, {"out/photo.tif", "taken"},
          {"in/done/photo.tif", "taken"}},
         false},
        {"killed after the rename", "", true, {"out/photo.tif"},
         {{"out/photo.tif", "taken"}, {"in/done/photo.tif", "original"}}, false},
        {"the original replaced while converting", "", false, {},
         {{"out/photo.tif", "output"}, {"in/photo.tif", "new"}}, false, true},
        {"a new file with the same name while the watch was down", "", true, {"out/photo.tif"},
         {{"out/photo.tif", "taken"}, {"in/photo.tif", "new"}}, false, true},
        {"a commit of an older version", "", false, {}, {{"out/photo.tif", "output"}, {"in/photo.tif", "original"}},
         false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KilledRun run;
        for (const std::string& taken : c.taken) {
            put(run.dir.file(taken), "taken");
        }
        if (c.removeTemporary) {
            fs::remove(run.record.temporary);
        }
        if (c.newFileAtTheName) {
            fs::remove(run.record.original);
            put(run.record.original, "new");
        }
        if (c.noIdentity) {
            run.recommitWithoutIdentity();
        }
        // Left by a process that has ended; and two that are not this start's
        // to remove: another machine's, and a process's that still runs.
        const std::string stray = run.out + "/.stray.tif.linkconvert-partial-4194305-9";
        const std::string othersHost = run.out + "/.other.tif.linkconvert-partial-another-host-4194305-9";
        const std::string running = run.out + "/.batch.tif.linkconvert-partial-" +
                                    std::to_string(programsupport::processId()) + "-3";
        for (const std::string& path : {stray, othersHost, running}) {
            put(path, "never committed");
        }
        FailingFiles files;
        files.failRenameInto = c.failRenameInto.empty() ? "" : run.dir.file(c.failRenameInto);
        const Recovery recovery = run.recover(files);
        for (const auto& [path, content] : c.after) {
            ASSERT_TRUE(fs::exists(run.dir.file(path))) << path;
            EXPECT_EQ(text(run.dir.file(path)), content) << path;
        }
        EXPECT_FALSE(fs::exists(stray)) << "an uncommitted temporary file of an ended run";
        EXPECT_TRUE(fs::exists(othersHost));
        EXPECT_TRUE(fs::exists(running));
        EXPECT_EQ(recovery.held.count(run.record.original), c.held ? 1U : 0U);
        if (!c.held) {
            continue;
        }
        // The next start, with nothing failing, finishes it.
        FailingFiles working;
        const Recovery next = run.recover(working);
        EXPECT_TRUE(next.held.empty());
        EXPECT_EQ(text(run.out + "/photo.tif"), "output");
        EXPECT_EQ(text(run.in + "/done/photo.tif"), "original");
        EXPECT_FALSE(fs::exists(run.record.original));
        EXPECT_FALSE(fs::exists(run.record.temporary));
    }
}

TEST(WatchJournal, AnOutputWhoseTemporaryFileIsGoneLeavesTheOriginalToBeConvertedAgain) {
    KilledRun run;
    fs::remove(run.record.temporary);  // neither it nor the output is there
    FailingFiles files;
    const Recovery recovery = run.recover(files);
    EXPECT_TRUE(recovery.held.empty());
    EXPECT_TRUE(recovery.finished.empty());
    EXPECT_EQ(text(run.record.original), "original");
    EXPECT_FALSE(fs::exists(run.in + "/done"));
}

// placeOutput with a step that fails: the output side's fault, the
// temporary file gone, nothing at the final name.
TEST(PlaceOutput, FailuresLeaveNothingAtTheFinalNameAndSayWhoseFaultItIs) {
    const struct {
        const char* name;
        bool failSync;
        std::error_code error;
        linkconvert::FaultKind fault;
    } cases[] = {
        {"disk full at the sync", true, std::make_error_code(std::errc::no_space_on_device),
         linkconvert::FaultKind::Output},
        {"read-only at the rename", false, std::make_error_code(std::errc::read_only_file_system),
         linkconvert::FaultKind::Output},
        {"a name the system refuses", false, std::make_error_code(std::errc::filename_too_long),
         linkconvert::FaultKind::Input},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        linktest::TempDir dir;
        linkconvert::ConvertedFile converted;
        converted.outcome.status = linkconvert::FileStatus::Converted;
        converted.temporary = dir.file(".out.tif.linkconvert-partial-1-0");
        put(converted.temporary, "output");
        FailingFiles files;
        files.error = c.error;
        if (c.failSync) {
            files.failSyncOf = converted.temporary;
        } else {
            files.failRenameInto = dir.file("out.tif");
        }
        linkconvert::FileTask task;
        task.output = dir.file("out.tif");
        task.files = &files;
        linkconvert::placeOutput(task, converted);
        EXPECT_EQ(converted.outcome.status, linkconvert::FileStatus::Failed);
        EXPECT_EQ(converted.outcome.fault, c.fault);
        EXPECT_EQ(converted.outcome.error, c.error);
        EXPECT_FALSE(fs::exists(converted.temporary));
        EXPECT_FALSE(fs::exists(task.output));
    }
}

// A name taken by the time the output is placed (by an earlier run, or by
// another writer while the file converted): kept and the output numbered,
// replaced, or, under no-clobber, kept and the file skipped.
TEST(PlaceOutput, ATakenNameIsKeptReplacedOrSkippedAsAsked) {
    enum class Rule { Keep, Replace, NoClobber };
    for (const Rule rule : {Rule::Keep, Rule::Replace, Rule::NoClobber}) {
        SCOPED_TRACE(rule == Rule::Keep ? "kept" : rule == Rule::Replace ? "replaced" : "no clobber");
        linktest::TempDir dir;
        put(dir.file("out.tif"), "earlier");
        put(dir.file("out-1.tif"), "earlier too");
        linkconvert::ConvertedFile converted;
        converted.outcome.status = linkconvert::FileStatus::Converted;
        converted.temporary = dir.file(".out.tif.linkconvert-partial-1-0");
        put(converted.temporary, "output");
        linkconvert::FileTask task;
        task.output = dir.file("out.tif");
        task.keepTakenNames = rule == Rule::Keep;
        task.noClobber = rule == Rule::NoClobber;
        std::vector<std::string> told;
        task.beforePlacing = [&told](const std::string&, const std::string& output, std::string&) {
            told.push_back(output);
            return true;
        };
        linkconvert::placeOutput(task, converted);
        EXPECT_EQ(text(dir.file("out-1.tif")), "earlier too");
        if (rule == Rule::NoClobber) {
            EXPECT_EQ(converted.outcome.status, linkconvert::FileStatus::Skipped);
            EXPECT_EQ(converted.outcome.reason, "its output exists");
            EXPECT_EQ(text(dir.file("out.tif")), "earlier");
            EXPECT_FALSE(fs::exists(converted.temporary));
            continue;
        }
        ASSERT_EQ(converted.outcome.status, linkconvert::FileStatus::Converted);
        const std::string placed = rule == Rule::Keep ? dir.file("out-2.tif") : dir.file("out.tif");
        // The same place, whichever separators name it.
        auto same = [](const std::string& path) { return fs::path(path).lexically_normal().generic_string(); };
        EXPECT_EQ(same(converted.outcome.output), same(placed));
        ASSERT_EQ(told.size(), 1U);
        EXPECT_EQ(same(told.front()), same(placed));
        EXPECT_EQ(text(placed), "output");
        if (rule == Rule::Keep) {
            EXPECT_EQ(text(dir.file("out.tif")), "earlier");
        }
    }
}

}  // namespace
