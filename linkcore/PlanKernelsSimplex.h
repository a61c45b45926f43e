// The steps of the interpolation that every kernel family takes alike, written
// once over a "lanes" type: the scalar kernels run them on one pixel's
// numbers, the vector kernels on eight pixels' at a time. Lanes provides
//   Value                        one number per pixel (32-bit unsigned)
//   orderPair(fa, ua, fb, ub)    fa, fb to larger, smaller; ua, ub along
//   add(a, b), sub(a, b)         32-bit wrapping arithmetic
// A file of vector kernels defines LINK_LANES_TARGET to its functions' target
// attribute before including this header, so that these steps are compiled
// for the same instructions as the kernels and inline into them; each file
// has its own copy (an unnamed namespace), so no other code can pick up
// instructions that older processors lack.
// Fixed-point conventions: fractions and weights are in input units,
// 0..step; the M + 1 weights of a pixel add up to step.
#pragma once

#ifndef LINK_LANES_TARGET
#define LINK_LANES_TARGET
#endif

namespace linkcore {
namespace {

// Sorts fractions f[0..M-1] descending with their upper-neighbour offsets u:
// a sorting network for 1 to 4 inputs (one input is a line and needs no
// sorting; two inputs pick one of the cell's two triangles). A tie may be
// left in either order, because the vertex between two equal fractions gets
// weight 0.
template <typename Lanes, int M>
LINK_LANES_TARGET inline void sortFractions(typename Lanes::Value* f, typename Lanes::Value* u) {
    static_assert(M >= 1 && M <= 4, "sorting networks are written for 1 to 4 inputs");
    if constexpr (M == 1) {
        (void)f;
        (void)u;
    } else if constexpr (M == 2) {
        Lanes::orderPair(f[0], u[0], f[1], u[1]);
    } else if constexpr (M == 3) {
        Lanes::orderPair(f[0], u[0], f[1], u[1]);
        Lanes::orderPair(f[1], u[1], f[2], u[2]);
        Lanes::orderPair(f[0], u[0], f[1], u[1]);
    } else {
        Lanes::orderPair(f[0], u[0], f[1], u[1]);
        Lanes::orderPair(f[2], u[2], f[3], u[3]);
        Lanes::orderPair(f[0], u[0], f[2], u[2]);
        Lanes::orderPair(f[1], u[1], f[3], u[3]);
        Lanes::orderPair(f[1], u[1], f[2], u[2]);
    }
}

// The simplex of the sorted fractions: vertex 0 is the cell's lower corner
// (CLUT offset `base`), and each next vertex steps up along the dimension
// with the next largest fraction; vertex j weighs f[j-1] - f[j], the first
// step - f[0] and the last f[m-1]. M: the input count, or 0 for `m`.
template <typename Lanes, int M>
LINK_LANES_TARGET inline void walkCorners(typename Lanes::Value base, typename Lanes::Value step,
                                          const typename Lanes::Value* f,
                        const typename Lanes::Value* u, int m, typename Lanes::Value* offsets,
                        typename Lanes::Value* weights) {
    const int inputs = M != 0 ? M : m;
    offsets[0] = base;
    weights[0] = Lanes::sub(step, f[0]);
    for (int j = 1; j < inputs; ++j) {
        offsets[j] = Lanes::add(offsets[j - 1], u[j - 1]);
        weights[j] = Lanes::sub(f[j - 1], f[j]);
    }
    offsets[inputs] = Lanes::add(offsets[inputs - 1], u[inputs - 1]);
    weights[inputs] = f[inputs - 1];
}

}  // namespace
}  // namespace linkcore
