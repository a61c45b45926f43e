// Simplex interpolation: worked numbers, and a comparison on random tables with
// an independently written reference for every supported input count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "InterpolateMtoNFast.h"

using linkcore::InterpolateMtoNFast;

namespace {

using Values = std::vector<std::int32_t>;

// The shape of one table. The step is truncated, so with 17 grid points it is 65535 / 16 = 4095
// and the last grid point sits at 65520, not 65535. Inputs from 65521 up lie past it, which is the
// edge several tests aim at. A 2-point grid divides exactly and has step 65535. At least two grid
// points are needed, or step() divides by zero.
struct Grid {
    int inputs;
    int outputs;
    int gridPoints;
    std::int32_t step() const { return 65535 / (gridPoints - 1); }
    // gridPoints to the power of inputs. For 8 inputs on 4 points that is 65536 points, and the
    // table holds this count times the number of outputs.
    std::size_t points() const {
        std::size_t count = 1;
        for (int c = 0; c < inputs; ++c) {
            count *= static_cast<std::size_t>(gridPoints);
        }
        return count;
    }
};

void configure(InterpolateMtoNFast& interpolator, const Grid& grid) {
    interpolator.setStep(grid.step());
    interpolator.setGridPoints(grid.gridPoints);
    interpolator.setChannels(grid.inputs, grid.outputs);
}

// Builds a new interpolator for every call, so no state from an earlier call can reach the result.
// The output starts at -1, which no weighted mean of table values from 0 to 65535 can give, so a
// sample left unwritten shows up. The input length must be a multiple of the input count.
Values run(const Grid& grid, const Values& table, const Values& input) {
    InterpolateMtoNFast interpolator;
    configure(interpolator, grid);
    const std::size_t count = input.size() / static_cast<std::size_t>(grid.inputs);
    Values output(count * static_cast<std::size_t>(grid.outputs), -1);
    interpolator.interpolate(input.data(), output.data(), table.data(), static_cast<std::int32_t>(count));
    return output;
}

// The same interpolation written differently on purpose: the simplex path from
// a stable sort of the dimensions, corners indexed by powers of the grid size
// rather than nested products, and 64-bit sums.
Values referencePixel(const Grid& grid, const Values& table, const std::int32_t* pixel) {
    const auto step = static_cast<std::uint64_t>(grid.step());
    const std::size_t m = static_cast<std::size_t>(grid.inputs);
    std::vector<std::uint64_t> lower(m), fraction(m);
    for (std::size_t c = 0; c < m; ++c) {
        // The cell number and the distance into the cell. With step 4095, 65535 gives cell 16 and
        // fraction 15.
        lower[c] = static_cast<std::uint32_t>(pixel[c]) / step;
        fraction[c] = static_cast<std::uint32_t>(pixel[c]) % step;
    }
    std::vector<std::size_t> order(m);
    std::iota(order.begin(), order.end(), 0);
    // Largest fraction first. Ties keep the order of the dimensions, but that order cannot change
    // the result: the corner between two equal fractions gets weight 0.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return fraction[a] > fraction[b]; });

    std::vector<std::uint64_t> sums(static_cast<std::size_t>(grid.outputs), 0);
    std::vector<std::uint64_t> offset(m, 0);
    // Walks from the lower corner to the upper one, raising one more dimension at each step, so m
    // + 1 corners take part. The weights are differences of neighbouring fractions and add up to
    // step: with step 65535 and fractions 30000, 20000, 10000 they are 35535, 10000, 10000 and
    // 10000.
    for (std::size_t j = 0; j <= m; ++j) {
        if (j > 0) {
            offset[order[j - 1]] = 1;
        }
        const std::uint64_t upper = j == 0 ? step : fraction[order[j - 1]];
        const std::uint64_t below = j == m ? 0 : fraction[order[j]];
        const std::uint64_t weight = upper - below;
        std::uint64_t index = 0;
        std::uint64_t stride = 1;
        // Runs from the last dimension to the first because the last one varies fastest in the
        // table, so its stride is 1.
        for (std::size_t d = m; d-- > 0;) {
            // An input in the last cell would otherwise step to a grid point that the table does
            // not have. Clamping makes both corners the same point, which reproduces the last
            // table value.
            const std::uint64_t coordinate =
                std::min<std::uint64_t>(lower[d] + offset[d], static_cast<std::uint64_t>(grid.gridPoints - 1));
            index += coordinate * stride;
            stride *= static_cast<std::uint64_t>(grid.gridPoints);
        }
        for (std::size_t k = 0; k < sums.size(); ++k) {
            sums[k] += static_cast<std::uint64_t>(table[index * sums.size() + k]) * weight;
        }
    }
    Values result;
    for (std::uint64_t sum : sums) {
        // Divides once, after summing, so the only truncation is here. Equal values v at all the
        // corners give v * step / step, exactly v.
        result.push_back(static_cast<std::int32_t>(sum / step));
    }
    return result;
}

Values randomTable(const Grid& grid, std::mt19937& random) {
    Values table(grid.points() * static_cast<std::size_t>(grid.outputs));
    std::uniform_int_distribution<std::int32_t> value(0, 65535);
    for (auto& entry : table) {
        entry = value(random);
    }
    return table;
}

// Inputs drawn from few values per cell so that equal fractions, grid points,
// the last grid point and values past it are all frequent.
Values tieHeavyInput(const Grid& grid, std::size_t pixels, std::mt19937& random) {
    const std::int32_t step = grid.step();
    // For step 65535 these are 0, 1, 21845, 32767 and 65534: both ends of a cell, values next to
    // them, and two inside.
    const std::int32_t fractions[] = {0, 1, step / 3, step / 2, step - 1};
    const std::size_t m = static_cast<std::size_t>(grid.inputs);
    std::uniform_int_distribution<int> cellOf(0, grid.gridPoints - 1);
    std::uniform_int_distribution<int> pick(0, 15);
    Values input(pixels * m);
    for (std::size_t p = 0; p < pixels; ++p) {
        // About a quarter of the pixels after the first copy their predecessor whole, which gives
        // the interpolator's cache runs of equal pixels to serve.
        const bool repeat = p > 0 && pick(random) < 4;
        for (std::size_t c = 0; c < m; ++c) {
            std::int32_t& value = input[p * m + c];
            const int draw = pick(random);
            if (repeat) {
                value = input[(p - 1) * m + c];
            } else if (draw == 0) {
                value = 65535;
            } else if (draw == 1) {
                value = 65280;
            } else {
                // The draws left here are 2 to 15, and their remainders by 5 reach all five
                // fractions. The cell may be the last grid point, so the sum can pass the 16-bit
                // range: on 17 points, 65520 + 2047 is held to 65535.
                value = std::min(cellOf(random) * step + fractions[draw % 5], 65535);
            }
        }
    }
    return input;
}

}  // namespace

TEST(Interpolate, MatchesIndependentReferenceOnRandomTables) {
    const Grid grids[] = {
        {1, 1, 2},  {1, 4, 255}, {1, 3, 17}, {2, 4, 17}, {2, 1, 2},  {2, 8, 33},
        {3, 1, 2},  {3, 4, 17}, {3, 3, 33}, {3, 8, 5},  {4, 4, 17}, {4, 2, 2},  {4, 8, 9},
        {5, 3, 9},  {5, 6, 2},  {6, 4, 5},  {6, 1, 3},  {7, 7, 4},  {7, 2, 2},  {8, 4, 3},
        {8, 8, 4},  {8, 1, 2},
    };
    // One generator feeds all the grids in turn, so adding or moving a grid changes the random
    // data of those after it.
    std::mt19937 random(2024);
    for (const Grid& grid : grids) {
        SCOPED_TRACE(testing::Message() << "M=" << grid.inputs << " N=" << grid.outputs << " grid=" << grid.gridPoints);
        const Values table = randomTable(grid, random);
        const Values input = tieHeavyInput(grid, 4000, random);
        const Values output = run(grid, table, input);
        const std::size_t m = static_cast<std::size_t>(grid.inputs);
        const std::size_t n = static_cast<std::size_t>(grid.outputs);
        // Stops a grid after five wrong pixels, so that a broken interpolator does not print
        // thousands of failures.
        int failures = 0;
        for (std::size_t p = 0; p * m < input.size() && failures < 5; ++p) {
            const Values expected = referencePixel(grid, table, &input[p * m]);
            const Values actual(output.begin() + static_cast<std::ptrdiff_t>(p * n),
                                output.begin() + static_cast<std::ptrdiff_t>((p + 1) * n));
            if (actual != expected) {
                ++failures;
                ADD_FAILURE() << "pixel " << p << " differs from the reference";
            }
        }
    }
}

TEST(Interpolate, WorkedNumbersOnATwoPointGrid) {
    // Only one corner of the single cell is non-zero. Its weight is the
    // difference of the fractions the simplex path crosses it with.
    const Grid grid{3, 1, 2};
    struct Case {
        std::size_t corner;  // g0 * 4 + g1 * 2 + g2: the first dimension varies slowest
        Values pixel;
        std::int32_t expected;
    };
    const Case cases[] = {
        {7, {30000, 20000, 10000}, 10000},      // upper corner: smallest fraction
        {7, {10000, 30000, 20000}, 10000},
        {4, {30000, 20000, 10000}, 10000},      // (1,0,0) on the path: f0 - f1
        {4, {20000, 30000, 10000}, 0},          // (1,0,0) off the path
        {1, {10000, 20000, 30000}, 10000},      // (0,0,1) on the path
        {0, {30000, 20000, 10000}, 35535},      // lower corner: step - f0
        {7, {65535, 65535, 65535}, 65535},      // 65535 is cell 1, fraction 0
        {7, {65535, 65535, 65534}, 65534},
        {6, {20000, 20000, 5000}, 15000},       // tie: (1,1,0) is reached either way
    };
    for (const Case& c : cases) {
        Values table(8, 0);
        // The table value equals the step of a 2-point grid, so the division cancels it and the
        // output is the weight of this corner itself.
        table[c.corner] = 65535;
        EXPECT_EQ(run(grid, table, c.pixel), Values{c.expected}) << "corner " << c.corner << " pixel " << c.pixel[0]
                                                                  << "," << c.pixel[1] << "," << c.pixel[2];
    }
}

TEST(Interpolate, GridPointsAndTheUpperEdgeReproduceTableValues) {
    const Grid grid{3, 4, 17};
    std::mt19937 random(5);
    const Values table = randomTable(grid, random);
    // Finds a point's four outputs with the first dimension varying slowest. Point (3, 16, 7)
    // starts at ((3 * 17 + 16) * 17 + 7) * 4 = 4584.
    auto pointValues = [&](int g0, int g1, int g2) {
        const auto first = static_cast<std::ptrdiff_t>(((g0 * 17 + g1) * 17 + g2) * 4);
        return Values(table.begin() + first, table.begin() + first + 4);
    };
    EXPECT_EQ(run(grid, table, {0, 0, 0}), pointValues(0, 0, 0));
    EXPECT_EQ(run(grid, table, {4095 * 3, 4095 * 16, 4095 * 7}), pointValues(3, 16, 7));
    // 65535 is cell 16 with fraction 15: the step to 17 is clamped back to 16.
    EXPECT_EQ(run(grid, table, {65535, 65535, 65535}), pointValues(16, 16, 16));
    EXPECT_EQ(run(grid, table, {65535, 0, 65535}), pointValues(16, 0, 16));
}

TEST(Interpolate, ResultsAreTruncatedNotRounded) {
    const Grid grid{3, 1, 3};  // step 32767
    Values table(27, 0);
    table[13] = 1;  // grid point (1, 1, 1)
    EXPECT_EQ(run(grid, table, {32767, 32767, 32767}), Values{1});
    // One unit past the grid point its weight is 32766 of 32767. Rounding would still give 1,
    // truncation gives 0. The next line comes from the cell below with the same weight.
    EXPECT_EQ(run(grid, table, {32768, 32767, 32767}), Values{0});
    EXPECT_EQ(run(grid, table, {32766, 32766, 32766}), Values{0});
}

TEST(Interpolate, CacheServesRunsButNeverTheFirstPixelOfACall) {
    const Grid grid{3, 2, 2};
    Values first(16, 0);
    Values second(16, 0);
    for (std::size_t i = 0; i < 16; ++i) {
        first[i] = static_cast<std::int32_t>(i * 1000);
        // The first table ends at 15000 and this one does not go below 45000, so no interpolated
        // value of one can be mistaken for a value of the other.
        second[i] = static_cast<std::int32_t>(60000 - i * 1000);
    }
    const Values pixel{40000, 10000, 25000};
    // Kept for all three calls of this test, unlike in run(), because what one call leaves behind
    // for the next is the point here.
    InterpolateMtoNFast interpolator;
    configure(interpolator, grid);

    const Values run3{pixel[0], pixel[1], pixel[2], pixel[0], pixel[1], pixel[2], pixel[0], pixel[1], pixel[2]};
    Values output(6, -1);
    interpolator.interpolate(run3.data(), output.data(), first.data(), 3);
    const Values expectedFirst = referencePixel(grid, first, pixel.data());
    EXPECT_EQ(output, (Values{expectedFirst[0], expectedFirst[1], expectedFirst[0], expectedFirst[1],
                              expectedFirst[0], expectedFirst[1]}));

    // Same pixel, other table: a stale cache would return the first table's values.
    Values single(2, -1);
    interpolator.interpolate(pixel.data(), single.data(), second.data(), 1);
    EXPECT_EQ(single, referencePixel(grid, second, pixel.data()));

    // A count of 0 must write nothing, even though the pixel equals the one converted just before.
    Values untouched(2, -7);
    interpolator.interpolate(pixel.data(), untouched.data(), second.data(), 0);
    EXPECT_EQ(untouched, (Values{-7, -7}));
}
