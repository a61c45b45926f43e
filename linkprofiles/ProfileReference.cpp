/*
 * Evaluates the transform between two profiles in double precision and measures how far apart its
 * results look. A successful open leaves two transforms in the shared state, source to destination
 * and destination to Lab, with the channel counts and scales that the conversions read. Both
 * conversions work through scaled copies of their input in runs, so callers deal in fractions
 * while Little CMS gets the range it expects. The Lab values that come out are what deltaE2000
 * compares.
 */
#include "ProfileReference.h"

#include <algorithm>
#include <string>
#include <vector>

#include "EngineLimits.h"
#include "LittleCms.h"

namespace linkprofiles {

namespace {

// Little CMS's double formats hold ink spaces in percent and every other
// space as fractions; these are the ink spaces of its own rule.
bool inkScaled(cmsUInt32Number format) {
    // The answer decides the scale open stores: 100 for a CMYK end, 1 for an RGB or grey one.
    switch (T_COLORSPACE(format)) {
    case PT_CMY:
    case PT_CMYK:
    case PT_MCH5:
    case PT_MCH6:
    case PT_MCH7:
    case PT_MCH8:
    case PT_MCH9:
    case PT_MCH10:
    case PT_MCH11:
    case PT_MCH12:
    case PT_MCH13:
    case PT_MCH14:
    case PT_MCH15:
        return true;
    default:
        return false;
    }
}

// Why the profile cannot stand at one end of the comparison; empty when it
// can.
std::string endRefusal(cmsHPROFILE profile, const char* end, int maximumChannels) {
    // The class is asked first, because a device link's own colour space is a device's too and
    // could pass the checks below.
    switch (cmsGetDeviceClass(profile)) {
    case cmsSigLinkClass:
        return std::string("it is a device link, not a ") + end + " profile";
    case cmsSigAbstractClass:
        return std::string("it is an abstract profile, not a ") + end + " profile";
    case cmsSigNamedColorClass:
        return std::string("it is a named colour profile, not a ") + end + " profile";
    default:
        break;
    }
    const cmsColorSpaceSignature space = cmsGetColorSpace(profile);
    if (space == cmsSigLabData || space == cmsSigXYZData) {
        return std::string("its colour space is ") + (space == cmsSigLabData ? "Lab" : "XYZ") +
               ", not a device's: the comparison is of device colours";
    }
    // The limit is the caller's, as the two ends of a link allow different channel counts.
    const int channels = static_cast<int>(cmsChannelsOf(space));
    if (channels < 1 || channels > maximumChannels) {
        return "its colour space has " + std::to_string(channels) + " channels; a link has 1 to " +
               std::to_string(maximumChannels) + " on that side";
    }
    return {};
}

// Colours per call into Little CMS, which counts them in 32 bits.
constexpr std::size_t kChunk = 1U << 16;

// Calls `use(scaled, first, count)` for each run of at most kChunk pixels of
// `samples` (`channels` a pixel), the run's samples multiplied by `scale`
// into the range Little CMS takes them in.
template <typename Use>
void inScaledChunks(const double* samples, std::size_t pixels, std::size_t channels, double scale, Use use) {
    // The buffer lives outside the loop so that later runs reuse its memory, and working on a copy
    // leaves the caller's samples unchanged.
    std::vector<double> scaled;
    for (std::size_t first = 0; first < pixels; first += kChunk) {
        // The last run takes what is left: 150000 pixels go as 65536, 65536 and 18928. With no
        // pixels, `use` is not called.
        const std::size_t count = std::min(kChunk, pixels - first);
        scaled.assign(samples + first * channels, samples + (first + count) * channels);
        for (double& value : scaled) {
            value *= scale;
        }
        use(scaled.data(), first, count);
    }
}

}  // namespace

struct ProfileReference::State {
    // Members are destroyed in reverse order, so the context must stay declared before the
    // transforms: they have to be deleted while it still exists.
    LcmsContext context;
    TransformHandle transform{nullptr};
    TransformHandle toLab{nullptr};
    std::uint32_t sourceSpace = 0;
    std::uint32_t destinationSpace = 0;
    int inputs = 0;
    int outputs = 0;
    double inputScale = 1;
    double outputScale = 1;
};

// The state exists from the start, so the accessors can be asked before open and then answer 0.
ProfileReference::ProfileReference() : state_(std::make_unique<State>()) {}
ProfileReference::~ProfileReference() = default;

bool ProfileReference::open(const linkcore::ProfileBytes& source, const linkcore::ProfileBytes& destination,
                            const LinkRecipe& recipe, linkcore::MessageSink& sink) {
    // Each open starts afresh: an earlier pair's transforms, scales and error text are gone even
    // when this one fails.
    state_ = std::make_unique<State>();
    State& s = *state_;
    // Both profile handles are needed only while the transforms are made; they close when open
    // returns, and the transforms work on without them.
    const ProfileHandle from = openProfile(s.context, source);
    if (!from) {
        sink.reason(source.name(), "not an ICC profile Little CMS can read: " +
                                       s.context.takeError(source.opened() ? "it is damaged or of another kind"
                                                                           : "it cannot be opened"));
        return false;
    }
    const ProfileHandle to = openProfile(s.context, destination);
    if (!to) {
        sink.reason(destination.name(), "not an ICC profile Little CMS can read: " +
                                            s.context.takeError(destination.opened()
                                                                    ? "it is damaged or of another kind"
                                                                    : "it cannot be opened"));
        return false;
    }
    std::string refusal = endRefusal(from.get(), "source", linkcore::kMaxInputChannels);
    if (!refusal.empty()) {
        sink.reason(source.name(), refusal);
        return false;
    }
    refusal = endRefusal(to.get(), "destination", linkcore::kMaxOutputChannels);
    if (!refusal.empty()) {
        sink.reason(destination.name(), refusal);
        return false;
    }
    // This has to precede lcmsIntent, which would turn black preservation with the absolute intent
    // into the number of a different intent.
    refusal = recipeError(recipe);
    if (!refusal.empty()) {
        sink.reason(source.name(), refusal);
        return false;
    }
    if (recipe.preserveBlack != PreserveBlack::None) {
        // The source is looked at first, so it is the one named when neither profile is CMYK.
        for (const auto* end : {&source, &destination}) {
            if (cmsGetColorSpace(end == &source ? from.get() : to.get()) != cmsSigCmykData) {
                sink.reason(end->name(), "black preservation is for CMYK to CMYK, and this profile is not CMYK");
                return false;
            }
        }
    }

    // Zero bytes per sample is how Little CMS spells double in a format, and TRUE asks for
    // floating point. The formats also carry the channel count and colour space read back below.
    const cmsUInt32Number inputFormat = cmsFormatterForColorspaceOfProfile(from.get(), 0, TRUE);
    const cmsUInt32Number outputFormat = cmsFormatterForColorspaceOfProfile(to.get(), 0, TRUE);
    cmsHPROFILE profiles[2] = {from.get(), to.get()};
    s.transform.reset(cmsCreateMultiprofileTransformTHR(s.context.get(), profiles, 2, inputFormat, outputFormat,
                                                         lcmsIntent(recipe), profileTransformFlags(recipe)));
    if (!s.transform) {
        sink.reason(destination.name(), "Little CMS cannot make a transform to it from " + source.name() + ": " +
                                            s.context.takeError("no reason given"));
        return false;
    }
    // A null white point means D50, the white of the profile connection space.
    const ProfileHandle lab(cmsCreateLab4ProfileTHR(s.context.get(), nullptr));
    if (lab) {
        // The same output format serves as input here, so device values in the range the first
        // transform produces can be fed to this one.
        s.toLab.reset(cmsCreateTransformTHR(s.context.get(), to.get(), outputFormat, lab.get(), TYPE_Lab_DBL,
                                            INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE));
    }
    if (!s.toLab) {
        sink.reason(destination.name(), "Little CMS cannot make its device values Lab: " +
                                            s.context.takeError("no reason given"));
        // Without Lab the comparison cannot be made, so the finished first transform is dropped
        // too and a failed open leaves neither.
        s.transform.reset();
        return false;
    }
    // These are set only once both transforms exist, so after a failed open the spaces and channel
    // counts read 0.
    s.sourceSpace = static_cast<std::uint32_t>(cmsGetColorSpace(from.get()));
    s.destinationSpace = static_cast<std::uint32_t>(cmsGetColorSpace(to.get()));
    s.inputs = static_cast<int>(T_CHANNELS(inputFormat));
    s.outputs = static_cast<int>(T_CHANNELS(outputFormat));
    s.inputScale = inkScaled(inputFormat) ? 100.0 : 1.0;
    s.outputScale = inkScaled(outputFormat) ? 100.0 : 1.0;
    return true;
}

std::uint32_t ProfileReference::sourceSpace() const { return state_->sourceSpace; }
std::uint32_t ProfileReference::destinationSpace() const { return state_->destinationSpace; }
int ProfileReference::inputChannels() const { return state_->inputs; }
int ProfileReference::outputChannels() const { return state_->outputs; }

// Needs a successful open, since the transform handle is empty until then. The input is scaled but
// not clamped: a CMYK sample of 0.4 goes in as 40.
void ProfileReference::transform(const double* input, double* output, std::size_t pixels) const {
    const State& s = *state_;
    const std::size_t m = static_cast<std::size_t>(s.inputs);
    const std::size_t n = static_cast<std::size_t>(s.outputs);
    inScaledChunks(input, pixels, m, s.inputScale, [&](const double* scaled, std::size_t first, std::size_t count) {
        // Little CMS writes straight into the caller's array, and the loop below brings the values
        // back to fractions in place. With an output scale of 100, 103 becomes 1.03 and then 1.
        double* out = output + first * n;
        cmsDoTransform(s.transform.get(), scaled, out, static_cast<cmsUInt32Number>(count));
        for (std::size_t i = 0; i < count * n; ++i) {
            const double value = out[i] / s.outputScale;
            // A float transform may overshoot a device's range (and a NaN
            // is no device value): a table holds 0..1.
            out[i] = !(value > 0.0) ? 0.0 : value > 1.0 ? 1.0 : value;
        }
    });
}

// Needs a successful open as well, and takes device values in the form transform returns them. Lab
// comes back in its usual units, so no scale is applied to the result.
void ProfileReference::destinationToLab(const double* device, linkcore::LabValue* lab, std::size_t pixels) const {
    const State& s = *state_;
    const std::size_t n = static_cast<std::size_t>(s.outputs);
    std::vector<cmsCIELab> out;
    inScaledChunks(device, pixels, n, s.outputScale, [&](const double* scaled, std::size_t first, std::size_t count) {
        // Little CMS fills whole cmsCIELab values, so the buffer must hold `count` of them before
        // the call; its memory is reused from run to run.
        out.resize(count);
        cmsDoTransform(s.toLab.get(), scaled, out.data(), static_cast<cmsUInt32Number>(count));
        for (std::size_t i = 0; i < count; ++i) {
            lab[first + i] = linkcore::LabValue{out[i].L, out[i].a, out[i].b};
        }
    });
}

// The order of the two colours does not matter, and equal colours give 0.
double deltaE2000(const linkcore::LabValue& a, const linkcore::LabValue& b) {
    const cmsCIELab first{a.L, a.a, a.b};
    const cmsCIELab second{b.L, b.a, b.b};
    return cmsCIE2000DeltaE(&first, &second, 1.0, 1.0, 1.0);
}

}  // namespace linkprofiles
