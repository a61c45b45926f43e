// Which loaded link converts an image, told when the image's first page has
// been described: one link for every image, or one chosen by the profile the
// image carries (a program's routing among several links, or a link built
// from the image's own profile). The job asks once per file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "TiffInput.h"

namespace linktiff {

class LoadedLink;

struct LinkChoice {
    // The link that converts the image; null when none can.
    const LoadedLink* link = nullptr;
    // Without a link: the identifier (with its newline), the file at fault
    // and the reason.
    const char* identifier = nullptr;
    std::string file;
    std::string reason;
    // What a report says of the choice: the image's source profile as
    // messages name it (empty when the choice does not go by it), and the
    // link as a report names it (its path, or what it was built from).
    std::string sourceProfile;
    std::string linkName;
    // What the image's file is told of the choice, whether or not a link
    // was found (a notice each).
    std::vector<std::string> notices;
    // Keeps the link alive while the job uses it, when the chooser may let
    // it go meanwhile (links built on demand).
    std::shared_ptr<const void> owner;
};

class LinkChooser {
public:
    virtual ~LinkChooser() = default;
    // The link for the image at `inputPath`, whose first page `image`
    // describes (its embedded profile, its colour). Called from the threads
    // that convert, several at once.
    virtual LinkChoice choose(const std::string& inputPath, const InputDescription& image) const = 0;
    // The files of the links and profiles it reads, which no output may name.
    virtual std::vector<std::string> files() const = 0;
};

// Every image through one link.
class OneLink : public LinkChooser {
public:
    explicit OneLink(const LoadedLink& link) : link_(link) {}
    LinkChoice choose(const std::string&, const InputDescription&) const override;
    std::vector<std::string> files() const override;

private:
    const LoadedLink& link_;
};

}  // namespace linktiff
