// The links a run converts through, and which one converts each image: the
// device link given with -l; several, each image routed to the one whose
// recorded source is the image's embedded profile; or links built from each
// image's own profile to a destination profile (--to), one per distinct
// source profile, built when a file first needs it and shared by the files
// after it. A built link belongs to the bytes of the profile it was built
// from (their MD5 as the ICC computes a profile ID), whatever ID the profile
// stores. What the run checks and says of its links at its start is here
// too, for a batch and a watched folder alike.
#pragma once

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ConversionOptions.h"
#include "LinkChooser.h"
#include "LinkRecipe.h"
#include "LoadedLink.h"
#include "MessageSink.h"
#include "ProfileBytes.h"

namespace linkconvert {

// What builds a link from a source to a destination profile: as
// linkprofiles::buildLink, which it is but in tests that make it fail.
using LinkBuilder = std::function<bool(const linkcore::ProfileBytes& source, const linkcore::ProfileBytes& destination,
                                       const linkprofiles::LinkRecipe& recipe, std::vector<std::uint8_t>& link,
                                       std::string& reason)>;

class RunLinks : public linktiff::LinkChooser {
public:
    // The given links' loading reasons go to `sink`, which must outlive the
    // run's links. When the run cannot start and a given link's loading told
    // the sink why, the refusals say nothing more of it. Links built from
    // profiles are built by `builder` (linkprofiles::buildLink when empty).
    explicit RunLinks(linkcore::MessageSink& sink, LinkBuilder builder = {});
    ~RunLinks() override;

    // Loads the links the options name, or reads the profiles to build them
    // from, works out the output settings (`settings`) and makes the checks
    // of the links' records. False when the run cannot start: `refusals`
    // then holds why, as "FILE: REASON" lines (a given link's own reasons
    // have gone to the sink). `warnings` gets what is said once for the run.
    bool start(const ConversionOptions& options, OutputSettings& settings, std::vector<std::string>& refusals,
               std::vector<std::string>& warnings);

    linktiff::LinkChoice choose(const std::string& inputPath, const linktiff::InputDescription& image) const override;
    std::vector<std::string> files() const override;
    // With --to and --source: the link from the source profile, built from
    // the very bytes start() read and checked (--make-link). False, with
    // `reason`, when it cannot be built, or when what was built is a link
    // the programs would refuse (loaded as -l loads one).
    bool buildSourceLink(std::vector<std::uint8_t>& bytes, std::string& reason) const;

    // The links as the report gives them: {"link": {...}} for one link, as
    // ever; {"links": [...]} for several; {"to": ..., "source": ...,
    // "intent": ...} for links built from profiles.
    nlohmann::ordered_json reportFields() const;
    // The links in a few words for status lines: the link's path, the paths,
    // or "links built to PROFILE".
    std::string summary() const;
    // Links built so far, and the seconds spent building them.
    std::size_t builtCount() const;
    double buildSeconds() const;

private:
    class CountedSink;
    struct Built;
    struct Given {
        std::string path;
        std::unique_ptr<linktiff::LoadedLink> link;
    };

    bool startGiven(const ConversionOptions& options, OutputSettings& settings, std::vector<std::string>& refusals,
                    std::vector<std::string>& warnings);
    bool startBuilt(const ConversionOptions& options, OutputSettings& settings, std::vector<std::string>& refusals);
    linktiff::LinkChoice chooseGiven(const std::string& inputPath, const linktiff::InputDescription& image) const;
    linktiff::LinkChoice chooseBuilt(const std::string& inputPath, const linktiff::InputDescription& image) const;
    // The link built from `source`, whose key is `key` (the cache's, or
    // built now); one whose building failed has a reason instead.
    std::shared_ptr<Built> builtFrom(const linkcore::ProfileBytes& source, const std::string& key) const;
    // Builds and loads the link into `entry`. True when a failure is the
    // profile's own (it cannot be read, or cannot be a source), which the
    // same bytes would meet again.
    bool build(const linkcore::ProfileBytes& source, Built& entry) const;

    std::unique_ptr<CountedSink> sink_;  // the given links keep it for their life
    LinkBuilder builder_;
    std::vector<Given> given_;
    // For links built from profiles.
    std::string toPath_;
    std::unique_ptr<linkcore::ProfileBytes> destination_;
    std::string destinationName_;
    std::string sourcePath_;
    std::unique_ptr<linkcore::ProfileBytes> source_;
    std::string sourceKey_;
    linkprofiles::LinkRecipe recipe_;
    mutable std::mutex cacheMutex_;
    // By the MD5 of the source profile's bytes (see builtLinkKey).
    mutable std::map<std::string, std::shared_ptr<Built>> cache_;
    mutable std::uint64_t uses_ = 0;
    mutable double buildSeconds_ = 0;
    mutable std::size_t builtCount_ = 0;
};

}  // namespace linkconvert
