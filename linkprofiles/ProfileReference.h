// The profiles' own transform, evaluated in floating point by Little CMS:
// the measure a link built from the same two profiles is held to. The
// transform is the one LinkBuilder samples (the same intent, black point
// compensation and black preservation, kept whole rather than optimised),
// but every colour goes through it in double precision instead of through
// a table of 16-bit values. Device values of the destination are then made
// CIELab through the destination's own AToB table, so that two outputs can
// be told apart by how far apart they look (CIEDE2000).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "LinkCheck.h"
#include "LinkRecipe.h"
#include "MessageSink.h"
#include "ProfileBytes.h"

namespace linkprofiles {

// Device values here are fractions of each channel's scale, 0 to 1: the
// engine's 16-bit sample v is v / 65535 (RGB and grey 1 at white, inks 1 at
// full ink). Little CMS's own double scales (0..1 for light, 0..100 for
// inks) stay inside.
class ProfileReference {
public:
    ProfileReference();
    ~ProfileReference();
    ProfileReference(const ProfileReference&) = delete;
    ProfileReference& operator=(const ProfileReference&) = delete;

    // Prepares the transform of `source` to `destination` with `recipe` and
    // the destination's device values to Lab. False after giving the sink
    // the reason, naming the profile at fault: one Little CMS cannot read,
    // a device link, abstract or named-colour profile, a Lab or XYZ space
    // (no device values to compare), more channels than a link has, a
    // recipe that cannot be built (black preservation other than from CMYK
    // to CMYK), a destination whose device values cannot be made Lab.
    bool open(const linkcore::ProfileBytes& source, const linkcore::ProfileBytes& destination,
              const LinkRecipe& recipe, linkcore::MessageSink& sink);

    // After a successful open: the two ends' colour spaces (ICC signatures)
    // and channel counts.
    std::uint32_t sourceSpace() const;
    std::uint32_t destinationSpace() const;
    int inputChannels() const;
    int outputChannels() const;

    // `pixels` colours of inputChannels() values each into outputChannels()
    // values each, through the profiles' transform; outputs are clamped to
    // 0..1, as a link's table holds them.
    void transform(const double* input, double* output, std::size_t pixels) const;

    // `pixels` device colours of the destination (outputChannels() values
    // each, 0..1) as CIELab (D50, relative colorimetric, through the
    // destination's AToB1 table or its matrix and curves).
    void destinationToLab(const double* device, linkcore::LabValue* lab, std::size_t pixels) const;

    // An object converts on one thread at a time; give each thread its own.

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The CIEDE2000 colour difference of two Lab colours (kL = kC = kH = 1).
double deltaE2000(const linkcore::LabValue& a, const linkcore::LabValue& b);

}  // namespace linkprofiles
