/*
 * Turns a link's curves and CLUT into lookup tables, so that converting a pixel needs no curve
 * arithmetic. buildConversionPlan() comes first and starts the plan afresh; buildSixteenBitStage()
 * and buildCieLabStage() then add their optional parts from the same source. Curves are applied
 * through interpolateCurve() throughout, which keeps the tables of the different sample widths in
 * step with each other. A CIELab stage built before the 16-bit one has no wide table until
 * buildCieLabStage() is called again. inputTables() picks the set that fits the samples' encoding.
 */
#include "ConversionPlan.h"

#include <new>
#include <utility>

namespace linkcore {

std::uint32_t interpolateCurve(const std::int32_t* curve, std::uint32_t entries, std::uint32_t v) {
    if (entries < 2) {
        return static_cast<std::uint32_t>(curve[0]);
    }
    const std::uint32_t last = entries - 1;
    const std::uint32_t step = 65535 / last;
    const std::uint32_t frac = v % step;
    std::uint32_t idx = v / step;
    // The truncated step can leave values past the last entry: 1000 entries give step 65535 / 999
    // = 65, and v = 65535 then gives index 1008, held at 999. The next entry is 999 as well, so
    // the fraction no longer matters.
    if (idx >= entries) {
        idx = last;
    }
    const std::uint32_t next = idx + 1 >= entries ? last : idx + 1;
    // The two weights add up to step, so for curve values up to 65535 the sum is at most 65535 x
    // 65535 = 4294836225, which fits 32 unsigned bits but not 32 signed ones.
    return ((step - frac) * static_cast<std::uint32_t>(curve[idx]) + frac * static_cast<std::uint32_t>(curve[next])) /
           step;
}

std::uint8_t referenceOutputSample(const std::int32_t* curve, std::uint32_t entries, std::uint32_t v, int channel,
                                   LinkLab lab) {
    return static_cast<std::uint8_t>(eightBitResult(interpolateCurve(curve, entries, v), channel, lab));
}

namespace {

bool countsFit(const PlanSource& s) {
    if (s.inputChannels < kMinInputChannels || s.inputChannels > kMaxInputChannels || s.outputChannels < 0 ||
        s.outputChannels > kMaxOutputChannels || s.gridPoints < kMinGridPoints || s.gridPoints > kMaxGridPoints ||
        s.inputEntries < static_cast<std::uint32_t>(kMinInputEntries) ||
        s.outputEntries < static_cast<std::uint32_t>(kMinOutputEntries)) {
        return false;
    }
    // The product is compared with the limit after each factor, so it is refused before it can
    // grow far enough to wrap. For 3 inputs, 4 outputs and 17 grid points it ends at 4 x 17 x 17 x
    // 17 = 19652, which clutSize must equal. With no outputs it stays 0, and the CLUT and output
    // curves may then be null.
    std::uint64_t values = static_cast<std::uint64_t>(s.outputChannels);
    for (int c = 0; c < s.inputChannels; ++c) {
        values *= static_cast<std::uint64_t>(s.gridPoints);
        if (values > kClutCountLimit) {
            return false;
        }
    }
    return values == s.clutSize && (s.clutSize == 0 || s.clut != nullptr) && s.inputCurves != nullptr &&
           (s.outputChannels == 0 || s.outputCurves != nullptr);
}

// Whether a plan that buildConversionPlan() built could have come from
// `source`: its stages must be built from the same tables.
bool sourceMatches(const PlanSource& source, const ConversionPlan& plan) {
    // The plan keeps neither the curves' entry counts nor the source's tables, so these are not
    // compared: passing the same source is up to the caller. An empty plan has 0 inputs and never
    // matches.
    return countsFit(source) && plan.inputChannels == source.inputChannels &&
           plan.outputChannels == source.outputChannels && plan.gridPoints == source.gridPoints &&
           plan.lab.input == source.lab.input && plan.lab.output == source.lab.output &&
           plan.lab.scale == source.lab.scale;
}

}  // namespace

bool buildConversionPlan(const PlanSource& source, ConversionPlan& plan) {
    // Clearing comes before the check, so that a refused source leaves an empty plan and a rebuild
    // drops the 16-bit and CIELab stages of the earlier link.
    plan = ConversionPlan();
    if (!countsFit(source)) {
        return false;
    }
    const int m = source.inputChannels;
    const int n = source.outputChannels;
    const std::uint32_t grid = static_cast<std::uint32_t>(source.gridPoints);
    const std::uint32_t step = gridStep(source.gridPoints);

    // Both large tables are allocated before the counts are set. If the second fails, the reset
    // also releases the first, and inputChannels stays 0, which buildCieLabStage() takes as no
    // plan.
    try {
        plan.clut.assign(source.clutSize + ConversionPlan::kClutPadding, 0);
        plan.outputTable.assign(
            static_cast<std::size_t>(n) * ConversionPlan::kOutputTableSize + ConversionPlan::kOutputPadding, 0);
    } catch (const std::bad_alloc&) {
        plan = ConversionPlan();
        return false;
    }
    plan.inputChannels = m;
    plan.outputChannels = n;
    plan.gridPoints = source.gridPoints;
    plan.step = step;
    plan.divider = StepDivider(step);
    plan.lab = source.lab;

    // The values of one grid point are N apart along the last dimension,
    // N x grid along the one before it, and so on.
    std::uint32_t stride = static_cast<std::uint32_t>(n);
    // Runs from the last dimension to the first because each stride is the one after it times the
    // grid: 3 inputs, 4 outputs and 17 points give 4, then 68, then 1156.
    for (int c = m - 1; c >= 0; --c) {
        const std::int32_t* curve = source.inputCurves + static_cast<std::size_t>(c) * source.inputEntries;
        for (std::uint32_t sample = 0; sample < 256; ++sample) {
            // The 8-bit sample s is the 16-bit sample s x 257 (0 -> 0,
            // 255 -> 65535; s x 256 for a Lab input through a lut16 tag),
            // through the curve as a 16-bit sample goes.
            const std::uint32_t value =
                interpolateCurve(curve, source.inputEntries, eightBitInputValue(sample, c, source.lab));
            const std::uint32_t cell = value / step;
            // A vertex past the grid's last point is clamped to it.
            const std::uint32_t lower = cell < grid ? cell : grid - 1;
            // On the grid's last point there is no neighbour to step to. With 17 points (step
            // 4095) and a straight curve, sample 128 is 32896: cell 8, fraction 136, upper
            // neighbour present. Sample 255 is 65535: cell 16, fraction 15, none, so a kernel
            // stays inside the CLUT.
            const std::uint64_t hasUpper = cell + 1 < grid ? 1 : 0;
            // The fraction is below step, which is at most 65535, so it fits its 16 bits and
            // cannot spill into the flag at bit 48.
            plan.cellEntry[static_cast<std::size_t>(c)][sample] =
                std::uint64_t{lower * stride} | std::uint64_t{value % step} << 32 | hasUpper << 48;
            plan.upperStep[static_cast<std::size_t>(c)][sample] = hasUpper != 0 ? stride : 0;
        }
        plan.stride[static_cast<std::size_t>(c)] = stride;
        stride *= grid;
    }

    // Stops at clutSize, so the padding behind it keeps its zeros. Values must lie in 0..65535, as
    // the narrowing would wrap larger ones.
    for (std::size_t i = 0; i < source.clutSize; ++i) {
        plan.clut[i] = static_cast<std::uint16_t>(source.clut[i]);
    }
    for (int c = 0; c < n; ++c) {
        const std::int32_t* curve = source.outputCurves + static_cast<std::size_t>(c) * source.outputEntries;
        std::uint8_t* table = plan.outputTable.data() + static_cast<std::size_t>(c) * ConversionPlan::kOutputTableSize;
        for (std::uint32_t v = 0; v < ConversionPlan::kOutputTableSize; ++v) {
            table[v] = referenceOutputSample(curve, source.outputEntries, v, c, source.lab);
        }
    }
    return true;
}

bool buildSixteenBitStage(const PlanSource& source, ConversionPlan& plan) {
    // An existing stage is accepted before the source is looked at, so true does not show that
    // this source matches the plan.
    if (plan.hasSixteenBitStage()) {
        return true;
    }
    if (!sourceMatches(source, plan)) {
        return false;
    }
    const std::size_t m = static_cast<std::size_t>(source.inputChannels);
    const std::size_t n = static_cast<std::size_t>(source.outputChannels);
    std::vector<std::uint16_t> inputValues;
    std::vector<std::uint16_t> outputTables;
    try {
        inputValues.resize(m * ConversionPlan::kWideTableSize + ConversionPlan::kWidePadding);
        outputTables.resize(n * ConversionPlan::kOutputTableSize);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (std::size_t c = 0; c < m; ++c) {
        const std::int32_t* curve = source.inputCurves + c * source.inputEntries;
        std::uint16_t* values = inputValues.data() + c * ConversionPlan::kWideTableSize;
        for (std::uint32_t sample = 0; sample < ConversionPlan::kWideTableSize; ++sample) {
            values[sample] = static_cast<std::uint16_t>(interpolateCurve(
                curve, source.inputEntries, sixteenBitInputValue(sample, static_cast<int>(c), source.lab)));
        }
    }
    for (std::size_t c = 0; c < n; ++c) {
        const std::int32_t* curve = source.outputCurves + c * source.outputEntries;
        std::uint16_t* table = outputTables.data() + c * ConversionPlan::kOutputTableSize;
        for (std::uint32_t v = 0; v < ConversionPlan::kOutputTableSize; ++v) {
            table[v] = static_cast<std::uint16_t>(
                sixteenBitResult(interpolateCurve(curve, source.outputEntries, v), static_cast<int>(c), source.lab));
        }
    }
    // The plan is first touched here, after everything that can fail. wideInput also serves as the
    // sign that the stage exists, since wideOutputTable is empty for a link without outputs.
    plan.wideInput = std::move(inputValues);
    plan.wideOutputTable = std::move(outputTables);
    return true;
}

InputTables ConversionPlan::inputTables(LabEncoding encoding) const {
    InputTables tables;
    // A missing CIELab table comes back as null instead of the plain one, which would read signed
    // a* and b* as offset values. The wide pointer can be null while the 8-bit ones are set.
    if (encoding == LabEncoding::CieLab) {
        tables.cellEntry = hasCieLabStage() ? cieLabCellEntry.data() : nullptr;
        tables.upperStep = hasCieLabStage() ? cieLabUpperStep.data() : nullptr;
        tables.wideInput = hasCieLabSixteenBitStage() ? cieLabWideInput.data() : nullptr;
        return tables;
    }
    // These arrays are part of the plan itself, so the pointers are non-null even for an empty
    // plan and do not show that one was built.
    tables.cellEntry = cellEntry.data();
    tables.upperStep = upperStep.data();
    tables.wideInput = hasSixteenBitStage() ? wideInput.data() : nullptr;
    return tables;
}

bool buildCieLabStage(const PlanSource& source, ConversionPlan& plan) {
    const std::size_t m = static_cast<std::size_t>(plan.inputChannels);
    if (m == 0 || !sourceMatches(source, plan)) {
        return false;  // no plan, or not this one
    }
    // The two parts are tracked separately, so a call after buildSixteenBitStage() adds just the
    // wide table and keeps the 8-bit ones.
    const bool narrowMissing = !plan.hasCieLabStage();
    const bool wideMissing = plan.hasSixteenBitStage() && !plan.hasCieLabSixteenBitStage();
    std::vector<std::array<std::uint64_t, 256>> cellEntries;
    std::vector<std::array<std::uint32_t, 256>> upperSteps;
    std::vector<std::uint16_t> wideValues;
    try {
        if (narrowMissing) {
            cellEntries.resize(m);
            upperSteps.resize(m);
        }
        if (wideMissing) {
            wideValues.resize(m * ConversionPlan::kWideTableSize + ConversionPlan::kWidePadding);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (std::size_t c = 0; c < m && narrowMissing; ++c) {
        for (std::uint32_t sample = 0; sample < 256; ++sample) {
            // The plain entry already holds curve, cell and fraction, so only the index changes:
            // a* = 0 reads entry 128, and a* = -1 (0xFF) reads entry 127.
            const std::uint32_t encoded = cieLabEightBit(sample, static_cast<int>(c));
            cellEntries[c][sample] = plan.cellEntry[c][encoded];
            upperSteps[c][sample] = plan.upperStep[c][encoded];
        }
    }
    // The plain 16-bit tables take a Lab input's samples in TIFF's ICCLab
    // encoding; CIELab samples go straight onto the tag's scale, so that
    // each is rounded once.
    for (std::size_t c = 0; c < m && wideMissing; ++c) {
        const std::int32_t* curve = source.inputCurves + c * source.inputEntries;
        std::uint16_t* values = wideValues.data() + c * ConversionPlan::kWideTableSize;
        for (std::uint32_t sample = 0; sample < ConversionPlan::kWideTableSize; ++sample) {
            // For a* = 0 the curve is read at 32768 on the legacy scale and at 32896 on the full
            // one, the same 128 x 257 that the 8-bit path uses.
            values[sample] = static_cast<std::uint16_t>(interpolateCurve(
                curve, source.inputEntries, cieLabSixteenBit(sample, static_cast<int>(c), source.lab.scale)));
        }
    }
    // Each part is moved only if it was missing; otherwise its local vector is empty and would
    // wipe out the table already built.
    if (narrowMissing) {
        plan.cieLabCellEntry = std::move(cellEntries);
        plan.cieLabUpperStep = std::move(upperSteps);
    }
    if (wideMissing) {
        plan.cieLabWideInput = std::move(wideValues);
    }
    return true;
}

}  // namespace linkcore
