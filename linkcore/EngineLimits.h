// What the engine converts and reads, each limit named once. The checks of
// the transform, the conversion plan, the interpolator and the LUT parser
// all use these; the programs' own rules (which channel counts an image file
// can hold) are theirs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace linkcore {

// Input channels a link may take: one (grey) to eight; above 8 the
// interpolator's fixed buffers end. One input interpolates along a line, two
// in triangles, more in simplices of their own dimension.
constexpr int kMinInputChannels = 1;
constexpr int kMaxInputChannels = 8;
// The fewest input channels a load accepts unless its caller asks for fewer
// (LinkTransform::setMinimumInputChannels): linkapply and cmyklink have always
// refused links of fewer than three inputs, and keep refusing them.
constexpr int kDefaultMinInputChannels = 3;
// Output channels a link may put out (0 converts to nothing).
constexpr int kMaxOutputChannels = 8;

// Grid points per dimension: a cell needs two, and a lut8 or lut16 tag
// stores the count in one byte.
constexpr int kMinGridPoints = 2;
constexpr int kMaxGridPoints = 255;

// Entries a curve needs: an input curve is looked up, so one will do; an
// output curve is interpolated between neighbours.
constexpr int kMinInputEntries = 1;
constexpr int kMinOutputEntries = 2;

// Entries of a table indexed by a 16-bit value: the plan's output tables and
// its 16-bit input stage.
constexpr std::size_t kSixteenBitTableSize = 65536;

// Largest CLUT a tag may declare, in values: the count is a signed 32-bit
// number wherever it is used.
constexpr std::uint64_t kClutCountLimit = 0x7FFFFFFF;

// Most bytes of a profile ever read: every part of a profile is addressed by
// a 32-bit offset and a 32-bit size, so nothing can lie past their sum.
constexpr std::uint64_t kMaxProfileBytes = std::uint64_t{0xFFFFFFFF} + std::uint64_t{0xFFFFFFFF};

}  // namespace linkcore
