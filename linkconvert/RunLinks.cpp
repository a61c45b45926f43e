/*
 * Chooses the device link each image is converted through, either from links loaded at the start
 * or from links built on demand for a destination profile. start() comes first and fills given_ or
 * destination_; choose() then goes by which of them is set, and writes only to the cache of built
 * links. That cache is shared between threads: cacheMutex_ guards the map, the use counter and the
 * totals, while each entry has a mutex of its own on which files wait for a link being built.
 * Failures are returned as a reason in the choice or in the refusals, so one image's failure does
 * not end the run.
 */
#include "RunLinks.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <new>
#include <utility>

#include "BatchReport.h"
#include "ColourSpaces.h"
#include "IccSignatures.h"
#include "EngineLimits.h"
#include "LinkBuilder.h"
#include "Md5.h"
#include "ProfileChecks.h"
#include "ProfileReader.h"
#include "ProfileRecord.h"
#include "RunSettings.h"

namespace linkconvert {

namespace {

// Built links kept for later files; one more source profile than this lets
// the least recently used go (a file converting through it keeps it).
constexpr std::size_t kMostBuiltLinks = 32;

constexpr std::uint32_t kCmyk = 0x434D594B;  // 'CMYK'

// Where the ID stands in a profile's header.
constexpr std::size_t kProfileIdOffset = 84;

// The key of the link built from a profile: the MD5 of its bytes as the ICC
// computes a profile ID (the header's flags, intent and ID as zeros), so
// that two profiles share a link only when their bytes are the same, and
// never by the ID a header stores, which editors copy from profile to
// profile. Bytes too short for a header are keyed by their plain MD5.
std::string builtLinkKey(const linkcore::ProfileBytes& profile) {
    // The prefix keeps these keys apart from the others: a hex digest has no space in it, so a
    // file cut short can never share a link with a whole profile.
    if (profile.size() < linkcore::ProfileHeader::kSize) {
        linkcore::Md5 md5;
        md5.add(profile.data(), profile.size());
        return "short " + md5.hexDigest();
    }
    // Written as hex, which chooseBuilt compares with the hex of the stored ID to notice one that
    // does not match the bytes.
    return linkcore::hexOf(linkcore::computedProfileId(profile));
}

// The bytes a link is built from: the profile's own, under a name no file
// has (the cached link and its reasons serve every file with these bytes),
// and with the ID computed from them where the header stores another, so
// that the link records the same source whichever file brought the bytes.
linkcore::ProfileBytes bytesToBuildFrom(const linkcore::ProfileBytes& profile) {
    static const char* const kName = "the source profile";
    const linkcore::ProfileId stored = linkcore::readProfileRecord(profile).profileId;
    // A header without an ID stays as it is; only an ID that is set is replaced. The size test
    // also keeps the write at offset 84 below within the bytes.
    if (profile.size() < linkcore::ProfileHeader::kSize || !linkcore::isSet(stored)) {
        return linkcore::ProfileBytes::fromMemory(profile.data(), profile.size(), kName);
    }
    const linkcore::ProfileId computed = linkcore::computedProfileId(profile);
    // The caller's bytes are read only and may belong to an image, so the ID is written into a
    // copy.
    std::vector<std::uint8_t> bytes(profile.data(), profile.data() + profile.size());
    std::copy(computed.begin(), computed.end(), bytes.begin() + kProfileIdOffset);
    return linkcore::ProfileBytes::fromMemory(bytes.data(), bytes.size(), kName);
}

// What the exception being handled says, for a reason.
std::string exceptionText() {
    // Rethrows the exception in hand to find its type, so this may be called only from inside a
    // catch block; with no exception being handled, the bare throw would end the program.
    // bad_alloc is caught first because it is a std::exception too.
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return "not enough memory";
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "an unexpected failure";
    }
}

// How a built link is loaded: as -l loads a link, links of one input up.
linktiff::LinkLoading builtLinkLoading() {
    // Both buildSourceLink and build load through these settings, so a link written out by the one
    // meets the same conditions as a link used at once by the other.
    linktiff::LinkLoading loading;
    loading.kernelRequest = programsupport::kernelRequestFromEnvironment();
    loading.minimumInputChannels = linkcore::kMinInputChannels;
    return loading;
}

// Keeps the reasons of a built link's loading for the files that need it.
class KeptReasons : public linkcore::MessageSink {
public:
    void text(const std::string&) override {}
    void reason(const std::string&, const std::string& reason) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        // The first reason that is not empty stays; later ones are dropped, so a failed load is
        // told in one reason.
        if (first_.empty()) {
            first_ = reason;
        }
    }
    std::string first() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return first_;
    }

private:
    std::mutex mutex_;
    std::string first_;
};

// Falls back from the recorded name to the profile ID, and to an empty string when the link
// records no source. With several links startGiven has already refused such a link, so the lists
// of sources have no empty names.
std::string recordedSourceName(const linkcore::ProfileRecord& record) {
    const linkcore::SequenceEntry* source = linkcore::recordedProfile(record, linkcore::LinkEnd::Source);
    if (source == nullptr) {
        return {};
    }
    const std::string name = linkcore::profileName(source->description, source->modelText);
    return !name.empty() ? name : "(profile ID " + linkcore::hexOf(source->profileId) + ")";
}

// Reads a profile file the run builds links with, and says why it cannot
// stand at its end.
bool readProfileFile(const std::string& path, bool destination, std::unique_ptr<linkcore::ProfileBytes>& bytes,
                     linkprofiles::ProfileFacts& facts, std::vector<std::string>& refusals) {
    // The bytes are stored before the checks, so the pointer is set even when this returns false;
    // callers must go by the result. The checks run from opening to reading to the profile's role,
    // and the first that fails adds the one refusal.
    bytes = std::make_unique<linkcore::ProfileBytes>(linkcore::ProfileBytes::readFile(path));
    if (!bytes->opened()) {
        refusals.push_back(path + ": " + bytes->openFailure());
        return false;
    }
    std::string reason;
    if (!linkprofiles::readProfileFacts(*bytes, facts, reason)) {
        refusals.push_back(path + ": " + reason);
        return false;
    }
    reason = destination ? linkprofiles::destinationRefusal(facts) : linkprofiles::sourceRefusal(facts);
    if (!reason.empty()) {
        refusals.push_back(path + ": " + reason);
        return false;
    }
    return true;
}

}  // namespace

// Passes the given links' messages on, and counts their reasons.
class RunLinks::CountedSink : public linkcore::MessageSink {
public:
    explicit CountedSink(linkcore::MessageSink& sink) : sink_(sink) {}
    void text(const std::string& text) override { sink_.text(text); }
    void reason(const std::string& file, const std::string& reason) override {
        // startGiven compares the count before and after a load to learn whether the sink was told
        // why it failed. The counter is atomic, so reasons may arrive from several threads.
        ++count_;
        sink_.reason(file, reason);
    }
    std::size_t count() const { return count_.load(); }

private:
    linkcore::MessageSink& sink_;
    std::atomic<std::size_t> count_{0};
};

// One cache entry, shared by the files that need the same profile. The thread that made it fills
// it in without a lock, and the others read it only once done is set; after that it no longer
// changes, except for lastUse, which belongs to cacheMutex_. done is atomic because the search for
// the oldest entry reads it without holding this entry's mutex.
struct RunLinks::Built {
    std::mutex mutex;
    std::condition_variable ready;
    std::atomic<bool> done{false};
    std::uint64_t lastUse = 0;
    // What the source profile is; a link whose build failed has none.
    linkprofiles::ProfileFacts facts;
    // Must stand before link: the loaded link is given this sink, and members are destroyed in
    // reverse order, so the link goes first.
    KeptReasons reasons;
    std::unique_ptr<linktiff::LoadedLink> link;
    // Points to a string literal, so nothing frees it; null unless the build failed.
    const char* identifier = nullptr;
    std::string reason;
    std::string description;
};

// The sink is wrapped once here, and the given links all report through the wrapper. sink_ is
// declared before given_, so it outlives them.
RunLinks::RunLinks(linkcore::MessageSink& sink, LinkBuilder builder)
    : sink_(std::make_unique<CountedSink>(sink)), builder_(std::move(builder)) {
    // Calling an empty std::function throws, so an empty builder is replaced here and the later
    // calls need no test.
    if (!builder_) {
        builder_ = [](const linkcore::ProfileBytes& source, const linkcore::ProfileBytes& destination,
                      const linkprofiles::LinkRecipe& recipe, std::vector<std::uint8_t>& link, std::string& reason) {
            return linkprofiles::buildLink(source, destination, recipe, link, reason);
        };
    }
}

// Defined here, where CountedSink is a complete type, which the unique_ptr needs in order to
// delete it.
RunLinks::~RunLinks() = default;

// A destination profile decides the mode: with one set, options.links is not looked at and
// warnings stays untouched.
bool RunLinks::start(const ConversionOptions& options, OutputSettings& settings, std::vector<std::string>& refusals,
                     std::vector<std::string>& warnings) {
    if (!options.to.empty()) {
        return startBuilt(options, settings, refusals);
    }
    return startGiven(options, settings, refusals, warnings);
}

// Loads the links in the order given, which is also the order chooseGiven tries them in, and stops
// at the first that fails. The refusals must be empty on entry, since the results below are read
// from whether the list is still empty.
bool RunLinks::startGiven(const ConversionOptions& options, OutputSettings& settings,
                          std::vector<std::string>& refusals, std::vector<std::string>& warnings) {
    if (options.links.empty()) {
        refusals.push_back("no device link: give one with -l, or a destination profile with --to");
        return false;
    }
    for (const std::string& path : options.links) {
        Given given;
        given.path = path;
        given.link = std::make_unique<linktiff::LoadedLink>(*sink_);
        const std::size_t before = sink_->count();
        if (!given.link->load(path, programsupport::kernelRequestFromEnvironment(), linkcore::kMinInputChannels)) {
            // The sink has had the reasons, when the loading gave some.
            if (sink_->count() == before) {
                refusals.push_back(path + ": the device link cannot be used");
            }
            return false;
        }
        given_.push_back(std::move(given));
    }
    // A single link takes every image, so its source does not matter here. With several, the loop
    // goes through them all before giving up, so that one start names every link without a source.
    if (given_.size() > 1) {
        for (const Given& given : given_) {
            if (linkcore::recordedProfile(given.link->record(), linkcore::LinkEnd::Source) == nullptr) {
                refusals.push_back(given.path +
                                   ": the link records no source profile, so no image can be routed to it: with "
                                   "several -l, every link must record its source");
            }
        }
        if (!refusals.empty()) {
            return false;
        }
    }
    for (const Given& given : given_) {
        std::string reason;
        // Has to come before the record checks, which take the embedded profile from the settings
        // worked out here.
        if (!outputSettingsOf(options, given.link->header().outputSpace, settings, reason)) {
            refusals.push_back(reason);
            return false;
        }
        const ProfileChecksAtStart checks =
            profileChecksAtStart(given.path, given.link->record(), options, settings.embeddedProfile.get());
        for (const ProfileCheckNote& refusal : checks.refusals) {
            refusals.push_back(refusal.file + ": " + refusal.text);
        }
        for (const ProfileCheckNote& warning : checks.warnings) {
            warnings.push_back(warning.file + ": " + warning.text);
        }
    }
    // Warnings alone do not stop the run; a refusal from any of the links does, after all of them
    // have been checked.
    return refusals.empty();
}

// Reads and checks the profiles but builds nothing; links are built later, by choose() or
// buildSourceLink(). The members set here are only read once the run is under way, so they need no
// lock.
bool RunLinks::startBuilt(const ConversionOptions& options, OutputSettings& settings,
                          std::vector<std::string>& refusals) {
    toPath_ = options.to;
    linkprofiles::ProfileFacts destination;
    if (!readProfileFile(options.to, true, destination_, destination, refusals)) {
        return false;
    }
    destinationName_ = destination.name;
    sourcePath_ = options.source;
    if (!options.source.empty()) {
        linkprofiles::ProfileFacts source;
        if (!readProfileFile(options.source, false, source_, source, refusals)) {
            return false;
        }
        // Worked out once, so that images without a profile do not each cost an MD5 of the same
        // source bytes.
        sourceKey_ = builtLinkKey(*source_);
    }
    recipe_ = recipeOf(options);
    // Only the destination's side can be tested now, as each image may bring a source of its own.
    // An RGB destination with black preservation asked for, for example, is refused before any
    // image is read.
    if (recipe_.preserveBlack != linkprofiles::PreserveBlack::None &&
        destination.colourSpace != kCmyk) {
        refusals.push_back(options.to + ": --preserve-black is for CMYK to CMYK, and this is not a CMYK profile");
        return false;
    }
    std::string reason;
    if (!outputSettingsOf(options, destination.colourSpace, settings, reason)) {
        refusals.push_back(reason);
        return false;
    }
    return true;
}

// Goes past the cache: the link is built from the source's bytes as read, and neither the count
// nor the seconds of the built links change.
bool RunLinks::buildSourceLink(std::vector<std::uint8_t>& bytes, std::string& reason) const {
    if (!source_ || !destination_) {
        reason = "no source and destination profile were read";
        return false;
    }
    if (!builder_(*source_, *destination_, recipe_, bytes, reason)) {
        return false;
    }
    // Kept only as a link the programs take: loaded as -l loads one.
    KeptReasons reasons;
    linktiff::LoadedLink link(reasons);
    if (!link.load(linkcore::ProfileBytes::fromMemory(bytes.data(), bytes.size(), "the link built"),
                   builtLinkLoading())) {
        reason = "the link built cannot be used: " + reasons.first();
        // Leaves the caller no bytes of a link that failed to load.
        bytes.clear();
        return false;
    }
    return true;
}

// Only startBuilt sets destination_, so the pointer alone tells the two modes apart.
linktiff::LinkChoice RunLinks::choose(const std::string& inputPath, const linktiff::InputDescription& image) const {
    return destination_ ? chooseBuilt(inputPath, image) : chooseGiven(inputPath, image);
}

linktiff::LinkChoice RunLinks::chooseGiven(const std::string& inputPath,
                                           const linktiff::InputDescription& image) const {
    linktiff::LinkChoice choice;
    // The embedded profile is not looked at on this path, and linkName and sourceProfile stay
    // empty.
    if (given_.size() == 1) {
        // One link converts everything, as it always has.
        choice.link = given_.front().link.get();
        return choice;
    }
    // Asks whether the kinds contradict each other, not whether they are equal. The link's kind is
    // taken from its input space together with its channel count.
    const auto fits = [&](const Given& given) {
        return !linkcore::kindsContradict(image.colourKind(),
                                          linkcore::kindOfLinkInput(given.link->header().inputSpace,
                                                                    given.link->transform().inputChannels()));
    };
    const Given* chosen = nullptr;
    // Routing by the profile that cannot be read would route as if untagged.
    const std::string unusable = linktiff::embeddedProfileProblem(image);
    if (!unusable.empty()) {
        choice.identifier = linktiff::embeddedProfileIdentifier(image);
        choice.file = inputPath;
        choice.reason = unusable;
        return choice;
    }
    if (image.iccProfileData == nullptr) {
        // The first link, unless a later one is the only kind that fits.
        for (const Given& given : given_) {
            if (fits(given)) {
                chosen = &given;
                break;
            }
        }
        // When no link fits, the image still gets the first one rather than a failure here. With a
        // CMYK link followed by an RGB link, an RGB image without a profile skips the first and
        // takes the second.
        if (chosen == nullptr) {
            chosen = &given_.front();
        }
    } else {
        const linkcore::ProfileBytes embedded =
            linkcore::ProfileBytes::fromMemory(image.iccProfileData, image.iccProfileLength, inputPath);
        const linkcore::ProfileRecord record = linkcore::readProfileRecord(embedded);
        // Set before the search, so that a choice that fails for want of a matching link still
        // names the image's profile.
        choice.sourceProfile = linkcore::unquoted(linkcore::messageName(record));
        for (const Given& given : given_) {
            // An empty mismatch means that the link's recorded source is this profile. The first
            // link to pass both tests wins, so of two links with the same source the one given
            // earlier is used.
            if (fits(given) && linkcore::sourceMismatch(given.link->record(), embedded).empty()) {
                chosen = &given;
                break;
            }
        }
        if (chosen == nullptr) {
            std::string sources;
            // Lists every source with its link's path, as in "A (a.icc), B (b.icc)", so the user
            // can see which link is lacking.
            for (const Given& given : given_) {
                sources += (sources.empty() ? "" : ", ") + recordedSourceName(given.link->record()) + " (" +
                           given.path + ")";
            }
            choice.identifier = "ERR_MAIN_MISMATCH_PROFILE\n";
            choice.file = inputPath;
            choice.reason = "its embedded profile " + linkcore::messageName(record) +
                            " is the source of none of the links: " + sources;
            return choice;
        }
    }
    // A bare pointer without an owner: given_ keeps the link, so this object must outlive the
    // conversions that use it.
    choice.link = chosen->link.get();
    choice.linkName = chosen->path;
    return choice;
}

// The first file to ask for a key puts an unfinished entry into the cache and builds the link with
// cacheMutex_ released; files that find the entry wait on it. One profile is thus built once for
// all who ask meanwhile, while links from different profiles can be built at the same time. The
// result is never null, but its link may be.
std::shared_ptr<RunLinks::Built> RunLinks::builtFrom(const linkcore::ProfileBytes& source,
                                                    const std::string& key) const {
    std::shared_ptr<Built> entry;
    bool builder = false;
    {
        const std::lock_guard<std::mutex> lock(cacheMutex_);
        const auto found = cache_.find(key);
        if (found != cache_.end()) {
            entry = found->second;
        } else {
            entry = std::make_shared<Built>();
            cache_.emplace(key, entry);
            builder = true;
            // The 33rd entry makes the size 33, above 32, and the finished entry with the smallest
            // lastUse goes. Unfinished ones are passed over, since dropping one would let a second
            // build of the same profile begin; if all the others are unfinished, the cache grows
            // past the limit for a while.
            if (cache_.size() > kMostBuiltLinks) {
                auto oldest = cache_.end();
                for (auto it = cache_.begin(); it != cache_.end(); ++it) {
                    if (it->second != entry && it->second->done &&
                        (oldest == cache_.end() || it->second->lastUse < oldest->second->lastUse)) {
                        oldest = it;
                    }
                }
                if (oldest != cache_.end()) {
                    cache_.erase(oldest);
                }
            }
        }
        // Still under cacheMutex_. The counter only rises, so a smaller value means a use longer
        // ago.
        entry->lastUse = ++uses_;
    }
    if (!builder) {
        // Another file is building it: this one waits for that link alone.
        std::unique_lock<std::mutex> lock(entry->mutex);
        // The condition is tested before sleeping, so a link finished in the meantime is not
        // waited for, and again after each wakeup. The shared pointer keeps the entry alive even
        // if the cache drops it.
        entry->ready.wait(lock, [&] { return entry->done.load(); });
        return entry;
    }
    // Whatever happens, the files waiting for this link are told.
    const auto start = std::chrono::steady_clock::now();
    // Stays false when the build throws, so that such an entry leaves the cache below.
    bool keep = false;
    try {
        keep = build(bytesToBuildFrom(source), *entry);
    } catch (...) {
        // Not the profile's fault (memory, mostly): the files waiting fail
        // with it, and the next file that needs the link builds it again.
        entry->link.reset();
        entry->identifier = "ERR_MAIN_CALCULATE_CONVERSION\n";
        // Putting the text together can run out of memory as well. An exception leaving this block
        // would skip setting done, and the waiting files would never wake. exceptionText still
        // sees the outer exception here, as that is the one being handled.
        try {
            const std::string from = entry->facts.name.empty() ? "it" : entry->facts.name;
            entry->reason = "no link can be built from " + from + " to " + destinationName_ + ": " + exceptionText();
        } catch (...) {
            entry->reason.clear();  // chooseBuilt gives a reason of its own
        }
    }
    // Failed builds count towards the time too, but only successful ones towards the number.
    // Builds running side by side each add their own time, so the sum can exceed the time that
    // passed.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    {
        const std::lock_guard<std::mutex> lock(cacheMutex_);
        buildSeconds_ += seconds;
        builtCount_ += entry->link ? 1U : 0U;
        const auto found = cache_.find(key);
        // Done before the entry is marked finished, so that a file coming after the failure starts
        // a new build instead of finding this one. The key is looked up again because the lock was
        // released during the build, and the comparison makes sure that only this very entry is
        // removed.
        if (!keep && found != cache_.end() && found->second == entry) {
            cache_.erase(found);
        }
    }
    {
        // Set under the mutex the waiters use: otherwise it could fall between a waiter's test and
        // its sleep, and the notification would be lost.
        const std::lock_guard<std::mutex> lock(entry->mutex);
        entry->done.store(true);
    }
    entry->ready.notify_all();
    return entry;
}

// The result says whether the entry stays in the cache, not whether the build succeeded: a success
// and a profile that can never serve both give true. Success shows in entry.link being set.
bool RunLinks::build(const linkcore::ProfileBytes& source, Built& entry) const {
    std::string reason;
    std::vector<std::uint8_t> bytes;
    if (!linkprofiles::readProfileFacts(source, entry.facts, reason)) {
        entry.identifier = "ERR_PROFILE_READ\n";
        entry.reason = reason;
        return true;
    }
    if (!(reason = linkprofiles::sourceRefusal(entry.facts)).empty()) {
        entry.identifier = "ERR_PROFILE_READ\n";
        entry.reason = entry.facts.name + " cannot be a source profile: " + reason;
        return true;
    }
    if (!builder_(source, *destination_, recipe_, bytes, reason)) {
        entry.identifier = "ERR_MAIN_CALCULATE_CONVERSION\n";
        entry.reason = "no link can be built from " + entry.facts.name + " to " + destinationName_ + ": " + reason;
        // Not kept: the next file with this profile has the link built again, while the files
        // already waiting share this failure.
        return false;
    }
    const std::string description = linkcore::unquoted(entry.facts.name) + " to " +
                                    linkcore::unquoted(destinationName_) + ", " + linkprofiles::describe(recipe_);
    auto link = std::make_unique<linktiff::LoadedLink>(entry.reasons);
    const std::string name = "the link built from " + entry.facts.name + " to " + destinationName_;
    if (!link->load(linkcore::ProfileBytes::fromMemory(bytes.data(), bytes.size(), name), builtLinkLoading())) {
        entry.identifier = "ERR_MAIN_CALCULATE_CONVERSION\n";
        entry.reason = name + " cannot be used: " + entry.reasons.first();
        return false;
    }
    entry.description = "built: " + description;
    // Comes last, so an exception in any earlier step leaves the entry without a link, which
    // chooseBuilt takes as a failure.
    entry.link = std::move(link);
    return true;
}

linktiff::LinkChoice RunLinks::chooseBuilt(const std::string& inputPath,
                                           const linktiff::InputDescription& image) const {
    linktiff::LinkChoice choice;
    // Not the source profile for untagged images: the image has its own.
    const std::string unusable = linktiff::embeddedProfileProblem(image);
    if (!unusable.empty()) {
        choice.identifier = linktiff::embeddedProfileIdentifier(image);
        choice.file = inputPath;
        choice.reason = unusable;
        return choice;
    }
    const bool embedded = image.iccProfileData != nullptr;
    if (!embedded && !source_) {
        choice.identifier = "ERR_MAIN_MISMATCH_PROFILE\n";
        choice.file = inputPath;
        choice.reason = "it carries no ICC profile, and no source profile is given for such images (--source)";
        return choice;
    }
    const std::string whose = embedded ? "its embedded profile" : "the source profile for images without one";
    // Names the file to blame if something fails from here on: the image for its own profile,
    // otherwise the source profile. It is cleared again on success.
    choice.file = embedded ? inputPath : sourcePath_;
    try {
        std::shared_ptr<Built> built;
        if (embedded) {
            const linkcore::ProfileBytes profile =
                linkcore::ProfileBytes::fromMemory(image.iccProfileData, image.iccProfileLength, inputPath);
            const std::string key = builtLinkKey(profile);
            const linkcore::ProfileRecord record = linkcore::readProfileRecord(profile);
            // The key is the ID computed from the bytes, so a stored ID that differs does not fit
            // them. This gives only a notice; the link is still chosen by the bytes, and the
            // notice is given for each such image, even when the link comes from the cache.
            if (linkcore::isSet(record.profileId) && linkcore::hexOf(record.profileId) != key) {
                choice.notices.push_back("its embedded profile " + linkcore::messageName(record) +
                                         " carries a profile ID that does not match its bytes");
            }
            built = builtFrom(profile, key);
        } else {
            built = builtFrom(*source_, sourceKey_);
        }
        // The failure is shared but the message is made here for each file, so the cached reason
        // never names a particular image.
        if (!built->link) {
            choice.identifier = built->identifier;
            choice.reason = whose + ": " + (built->reason.empty() ? "no link can be built from it" : built->reason);
            return choice;
        }
        choice.sourceProfile = linkcore::unquoted(built->facts.name);
        choice.linkName = built->description;
        // Tested for each image, not when the link is built, because the same link may suit the
        // next file. The fault is the image's here, so the file is set back to it even when the
        // source profile was used.
        if (linkcore::kindsContradict(image.colourKind(),
                                      linkcore::kindOfLinkInput(built->facts.colourSpace, built->facts.channels))) {
            choice.identifier = "ERR_MAIN_MISMATCH_LUTCOLOR\n";
            choice.file = inputPath;
            choice.reason = whose + " " + built->facts.name + " is for '" +
                            linkcore::signatureText(built->facts.colourSpace) + "' pixels, which the image's are not";
            return choice;
        }
        choice.link = built->link.get();
        // The link pointer points into the entry, so the choice holds the entry too; it stays
        // alive when the cache drops it during the conversion.
        choice.owner = built;
        choice.file.clear();
    } catch (...) {
        // Memory, mostly, while the link was sought: this file fails, and the
        // next one tries again.
        choice.link = nullptr;
        choice.owner.reset();
        choice.identifier = "ERR_MAIN_CALCULATE_CONVERSION\n";
        choice.reason = whose + ": no link can be built from it: " + exceptionText();
    }
    return choice;
}

std::vector<std::string> RunLinks::files() const {
    std::vector<std::string> files;
    for (const Given& given : given_) {
        files.push_back(given.path);
    }
    // Both paths are empty when links were given, and the source path may be empty with a
    // destination, so empty ones are left out.
    for (const std::string* path : {&toPath_, &sourcePath_}) {
        if (!path->empty()) {
            files.push_back(*path);
        }
    }
    return files;
}

nlohmann::ordered_json RunLinks::reportFields() const {
    nlohmann::ordered_json fields = nlohmann::ordered_json::object();
    if (destination_) {
        fields["to"] = toPath_;
        // A run without a source profile reports null rather than an empty path.
        fields["source"] = sourcePath_.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(sourcePath_);
        fields["intent"] = linkprofiles::nameOf(recipe_.intent);
        fields["bpc"] = recipe_.blackPointCompensation;
        fields["preserve_black"] = linkprofiles::nameOf(recipe_.preserveBlack);
        // Held for both values, so that the count and the seconds belong to the same moment even
        // while links are being built.
        const std::lock_guard<std::mutex> lock(cacheMutex_);
        fields["links_built"] = builtCount_;
        fields["seconds_building"] = buildSeconds_;
        return fields;
    }
    // The name of the identity field comes from linkIdentityOf, so it is not fixed here.
    auto linkFields = [](const Given& given) {
        const LinkIdentity identity = linkIdentityOf(given.path);
        nlohmann::ordered_json link;
        link["path"] = given.path;
        link[identity.key] = identity.value;
        return link;
    };
    if (given_.size() == 1) {
        fields["link"] = linkFields(given_.front());
        return fields;
    }
    fields["links"] = nlohmann::ordered_json::array();
    for (const Given& given : given_) {
        nlohmann::ordered_json link = linkFields(given);
        link["source"] = linkcore::unquoted(recordedSourceName(given.link->record()));
        fields["links"].push_back(link);
    }
    return fields;
}

// Several paths are joined in the order given, as in "a.icc, b.icc".
std::string RunLinks::summary() const {
    if (destination_) {
        return "links built to " + toPath_;
    }
    std::string paths;
    for (const Given& given : given_) {
        paths += (paths.empty() ? "" : ", ") + given.path;
    }
    return paths;
}

std::size_t RunLinks::builtCount() const {
    const std::lock_guard<std::mutex> lock(cacheMutex_);
    return builtCount_;
}

double RunLinks::buildSeconds() const {
    const std::lock_guard<std::mutex> lock(cacheMutex_);
    return buildSeconds_;
}

}  // namespace linkconvert
