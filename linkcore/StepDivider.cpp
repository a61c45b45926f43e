#include "StepDivider.h"

namespace linkcore {

StepDivider::StepDivider(std::uint32_t step) : step_(step == 0 ? 1 : step) {
    maxDividend_ = 65535U * step_;
    // The smallest shift that works keeps the multiplier smallest; the
    // multiplier must stay below 2^32 so that the product fits in 64 bits.
    for (unsigned shift = 0; shift < 64; ++shift) {
        const std::uint64_t power = std::uint64_t{1} << shift;
        const std::uint64_t m = power / step_ + (power % step_ != 0 ? 1 : 0);
        if (m > 0xFFFFFFFFULL) {
            break;
        }
        const std::uint64_t error = m * step_ - power;
        // x_max * error < 2^shift, computed without overflow: x_max < 2^32
        // and error < step < 2^32, so the product may need 64 bits only.
        if (error == 0 || std::uint64_t{maxDividend_} * error < power) {
            multiplier_ = m;
            shift_ = shift;
            exact_ = true;
            return;
        }
    }
}

}  // namespace linkcore
