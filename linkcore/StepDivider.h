// Exact division by the grid step as a multiply and a shift.
//
// The interpolated sum of a pixel is at most 65535 x step (the weights add up
// to step and no table value exceeds 65535), so only dividends up to that
// bound matter. For such dividends a 32-bit multiplier m = ceil(2^shift / step)
// gives floor(x / step) == (x * m) >> shift whenever x_max * (m * step -
// 2^shift) < 2^shift. The product x * m fits in 64 bits because both factors
// fit in 32. Where no shift satisfies that bound the plain division is kept.
#pragma once

#include <cstdint>

namespace linkcore {

class StepDivider {
public:
    StepDivider() = default;
    explicit StepDivider(std::uint32_t step);

    std::uint32_t step() const { return step_; }
    // True when divide() is the multiply and shift, false when it divides.
    bool exact() const { return exact_; }
    std::uint64_t multiplier() const { return multiplier_; }
    unsigned shift() const { return shift_; }
    // Largest dividend the multiplier was chosen for: 65535 x step.
    std::uint32_t maxDividend() const { return maxDividend_; }

    // floor(x / step) for 0 <= x <= maxDividend().
    std::uint32_t divide(std::uint32_t x) const {
        if (exact_) {
            return static_cast<std::uint32_t>((x * multiplier_) >> shift_);
        }
        return x / step_;
    }

private:
    std::uint32_t step_ = 1;
    std::uint32_t maxDividend_ = 65535;
    std::uint64_t multiplier_ = 1;
    unsigned shift_ = 0;
    bool exact_ = false;
};

}  // namespace linkcore
