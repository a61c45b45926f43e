// Writes the seed corpora of the fuzz targets from the test fixture builders:
//   make_fuzz_corpus <folder>
// fills <folder>/fuzz_profile, fuzz_lut_tag, fuzz_linkapply, fuzz_cmyklink and
// fuzz_linkconvert (fuzz_watch_journal's few texts are committed as written).
// The committed corpora under fuzz/corpus were made by it.
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ProfileBuilder.h"
#include "TiffFixtures.h"

namespace {

using linktest::Bytes;
using linktest::LutFields;
using linktest::makeLutFields;
using linktest::signatureOf;

// Both writers use the name as a file stem, adding ".tag" or ".icc". Names must therefore differ
// across validShapes, refusedShapes and atobTags, which share each folder.
struct Shape {
    const char* name;
    LutFields fields;
};

// Valid tags of the shapes that matter: both kinds, 1 to 4 channels, grids
// 0, 2 and 17, lut16 curves of 2, 16 and 4096 entries.
std::vector<Shape> validShapes() {
    // The arguments are lut16 or not, inputs, outputs, grid points and, for lut16, input and
    // output curve entries. The lut8 rows leave the last two out because that type's curves have a
    // fixed 256 entries.
    return {
        {"lut8-3x3-g2", makeLutFields(false, 3, 3, 2)},
        {"lut8-3x4-g3", makeLutFields(false, 3, 4, 3)},
        {"lut8-4x4-g2", makeLutFields(false, 4, 4, 2)},
        {"lut8-3x3-g17", makeLutFields(false, 3, 3, 17)},
        {"lut8-1x1-g5", makeLutFields(false, 1, 1, 5)},
        {"lut8-3x3-g0", makeLutFields(false, 3, 3, 0)},
        {"lut16-3x3-g2-e2", makeLutFields(true, 3, 3, 2, 2, 2)},
        {"lut16-3x4-g5-e16", makeLutFields(true, 3, 4, 5, 16, 16)},
        {"lut16-4x4-g3-e16", makeLutFields(true, 4, 4, 3, 16, 16)},
        {"lut16-4x3-g2-e256", makeLutFields(true, 4, 3, 2, 256, 256)},
        {"lut16-3x1-g2-e4096", makeLutFields(true, 3, 1, 2, 4096, 2)},
        {"lut16-1x1-g17-e4096", makeLutFields(true, 1, 1, 17, 4096, 4096)},
        {"lut16-3x8-g2-e2", makeLutFields(true, 3, 8, 2, 2, 2)},
        {"lut16-3x3-g0-e2", makeLutFields(true, 3, 3, 0, 2, 2)},
    };
}

// Tags the transform refuses although they parse: too many channels, too few
// grid points or curve entries, two inputs.
std::vector<Shape> refusedShapes() {
    // The nine-input shape has a single grid point, so its CLUT stays at 1^9 * 3 = 3 values; with
    // two points it would hold 2^9 * 3 = 1536.
    return {
        {"lut16-9x3-g1-e2", makeLutFields(true, 9, 3, 1, 2, 2)},
        {"lut16-3x9-g2-e2", makeLutFields(true, 3, 9, 2, 2, 2)},
        {"lut16-3x3-g1-e2", makeLutFields(true, 3, 3, 1, 2, 2)},
        {"lut16-3x3-g2-in0", makeLutFields(true, 3, 3, 2, 0, 2)},
        {"lut16-3x3-g2-out1", makeLutFields(true, 3, 3, 2, 2, 1)},
        {"lut8-2x3-g2", makeLutFields(false, 2, 3, 2)},
    };
}

// Creating the folder first lets any caller be the first to write into it; a folder that already
// exists is no error. A failure to create it throws and ends the run in main.
void save(const std::filesystem::path& folder, const std::string& name, const Bytes& bytes) {
    std::filesystem::create_directories(folder);
    linktest::writeFile((folder / name).string(), bytes);
}

// The array reference takes exactly four characters and the closing null, so a signature literal
// of another length does not compile. The offset and size overrides keep their defaults;
// writeProfiles sets them afterwards where a table entry must lie.
linktest::TagRecord tagRecord(const char (&signature)[5], const Bytes& data) {
    linktest::TagRecord record;
    record.signature = signatureOf(signature);
    record.data = data;
    return record;
}

// lutAtoB tags: mapped ones with every kind of curve and both precisions,
// the ones refused for what they hold, and damaged ones.
std::vector<std::pair<std::string, Bytes>> atobTags() {
    using linktest::AtoBFields;
    using linktest::makeAtoBFields;
    // Names carry no extension, because writeLutTags saves these tags bare and writeProfiles wraps
    // the same ones in a device link.
    std::vector<std::pair<std::string, Bytes>> tags;
    tags.emplace_back("atob-3x4-g5-p2", linktest::buildAtoBTag(makeAtoBFields(3, 4, 5, 2)));
    tags.emplace_back("atob-4x4-g3-p1", linktest::buildAtoBTag(makeAtoBFields(4, 4, 3, 1)));
    // With three inputs and three outputs, each curve set needs three curves: one per input for A,
    // one per output for M and B.
    AtoBFields curves = makeAtoBFields(3, 3, 3);
    curves.aCurves = {linktest::tableCurv({0, 900, 30000, 65535}), linktest::gammaCurv(0x0233),
                      linktest::paraCurve(1, {2.2, 1.1, -0.1})};
    // A parametric curve's type fixes how many parameters it takes: 1, 3, 4, 5 and 7 for types 0
    // to 4. Types 1 to 4 are used in this tag and type 0 in the matrix-shaper one, so a changed
    // list must keep the count of its type.
    curves.bCurves = {linktest::paraCurve(2, {1.8, 1.0, 0.0, 0.1}),
                      linktest::paraCurve(3, {2.4, 0.9479, 0.0521, 0.0774, 0.0405}),
                      linktest::paraCurve(4, {1.0, 1.0, 0.0, 0.5, 0.5, 0.1, 0.2})};
    // M curves and matrix are switched on together, so the tag has all five processing elements of
    // a lutAtoB: A curves, CLUT, M curves, matrix and B curves.
    curves.mCurves.assign(3, linktest::identityCurv());
    curves.hasMatrix = true;
    tags.emplace_back("atob-curves-m-matrix", linktest::buildAtoBTag(curves));
    // 4100 entries are four more than the 4096 that parseAtoB in fuzz_lut_tag.cpp allows a mapped
    // curve, so this table cannot be carried over entry for entry. One output channel means a
    // single B curve is enough.
    AtoBFields longTable = makeAtoBFields(3, 1, 2);
    longTable.bCurves = {linktest::tableCurv(std::vector<std::uint16_t>(4100, 0x1234))};
    tags.emplace_back("atob-table-4100", linktest::buildAtoBTag(longTable));

    // From here come the tags refused for what they hold. Without a CLUT there is nothing for A
    // curves to feed, so they are cleared along with it and the tag is left with M curves, matrix
    // and B curves.
    AtoBFields mCurves = makeAtoBFields(3, 3, 2);
    mCurves.mCurves.assign(3, linktest::paraCurve(0, {1.8}));
    mCurves.hasMatrix = true;
    mCurves.matrix[0] = 70000;
    mCurves.hasClut = false;
    mCurves.aCurves.clear();
    tags.emplace_back("atob-matrix-shaper", linktest::buildAtoBTag(mCurves));
    // A lutAtoB has a grid size for each input, while a lut16 has one for all of them. Grids of 3,
    // 2 and 3 points therefore have no direct lut16 form.
    AtoBFields grids = makeAtoBFields(3, 4, 3);
    grids.grid = {3, 2, 3};
    tags.emplace_back("atob-grids-differ", linktest::buildAtoBTag(grids));
    // Two inputs and, in the next tag, nine outputs repeat channel counts from refusedShapes, so
    // the same limits are met through the other tag type.
    tags.emplace_back("atob-2x4-g3", linktest::buildAtoBTag(makeAtoBFields(2, 4, 3)));
    tags.emplace_back("atob-3x9-g2", linktest::buildAtoBTag(makeAtoBFields(3, 9, 2)));

    // Only the end is dropped. The offsets and counts at the front stay as built and describe a
    // tag six bytes longer than the one saved.
    Bytes cut = linktest::buildAtoBTag(makeAtoBFields(3, 3, 3));
    cut.resize(cut.size() - 6);
    tags.emplace_back("atob-cut", cut);
    // The indexes follow the order of the offsets in the tag's header: B curves 0, matrix 1, M
    // curves 2, CLUT 3, A curves 4. The matrix offset is moved to four bytes inside the CLUT, so
    // two elements claim the same bytes although both offsets lie within the tag.
    Bytes overlap = linktest::buildAtoBTag(makeAtoBFields(3, 3, 2));
    linktest::setAtoBOffset(overlap, 1, linktest::atobOffset(overlap, 3) + 4);
    tags.emplace_back("atob-matrix-on-clut", overlap);
    return tags;
}

// Saves bare tags, with no profile around them, since fuzz_lut_tag hands its whole input to the
// parsers as one tag. The shapes the transform refuses belong here too: they parse, and so reach
// the table writers.
void writeLutTags(const std::filesystem::path& folder) {
    for (const Shape& shape : validShapes()) {
        save(folder, std::string(shape.name) + ".tag", linktest::buildLutTag(shape.fields));
    }
    for (const Shape& shape : refusedShapes()) {
        save(folder, std::string(shape.name) + ".tag", linktest::buildLutTag(shape.fields));
    }
    // By the ICC layout this lut8 tag takes 48 + 768 + 24 + 768 = 1608 bytes and the lut16 one 52
    // + 24 + 216 + 32 = 324. Both are multiples of four, so neither needs padding of its own.
    const LutFields lut8 = makeLutFields(false, 3, 3, 2);
    const LutFields lut16 = makeLutFields(true, 3, 4, 3, 4, 4);
    // The second argument of buildLutTag lengthens or shortens the tag by that many bytes. Three
    // is the most that padding to a four-byte boundary can add; four is already more than padding
    // explains.
    save(folder, "lut8-trailing3.tag", linktest::buildLutTag(lut8, 3));
    save(folder, "lut8-trailing4.tag", linktest::buildLutTag(lut8, 4));
    save(folder, "lut8-short1.tag", linktest::buildLutTag(lut8, -1));
    save(folder, "lut16-trailing3.tag", linktest::buildLutTag(lut16, 3));
    save(folder, "lut16-short1.tag", linktest::buildLutTag(lut16, -1));
    // The fixed part of a lut16 is 52 bytes, the last four being the two curve entry counts. At 51
    // bytes the output count has lost its low byte, and no table follows.
    Bytes fixedOnly = linktest::buildLutTag(lut16);
    fixedOnly.resize(51);
    save(folder, "lut16-fixed-part-cut.tag", fixedOnly);
    // The fourth byte is the last of the type signature, so 'mft1' becomes 'mft2'. A lut16 parser
    // then takes bytes 48 to 51, which are the first input table values of the lut8, for its curve
    // entry counts.
    Bytes otherType = linktest::buildLutTag(lut8);
    otherType[3] = '2';  // a lut8 body under the lut16 type
    save(folder, "lut8-body-mft2.tag", otherType);
    // A well-formed curve tag with one entry: none of the three kinds that fuzz_lut_tag tries has
    // this type, so each must refuse it.
    save(folder, "curv.tag", Bytes{'c', 'u', 'r', 'v', 0, 0, 0, 0, 0, 0, 0, 1, 1, 0});
    for (const auto& [name, tag] : atobTags()) {
        save(folder, name + ".tag", tag);
    }
}

// Saves complete profiles for fuzz_profile. The refusedShapes matter more here than as bare tags,
// because the transform that turns them down is run on them.
void writeProfiles(const std::filesystem::path& folder) {
    for (const Shape& shape : validShapes()) {
        save(folder, std::string(shape.name) + ".icc", linktest::buildDeviceLink(shape.fields));
    }
    for (const Shape& shape : refusedShapes()) {
        save(folder, std::string(shape.name) + ".icc", linktest::buildDeviceLink(shape.fields));
    }
    for (const auto& [name, atob] : atobTags()) {
        save(folder, name + ".icc", linktest::buildDeviceLinkWithTag(atob));
    }
    // Most of the damaged profiles below are built around the 324-byte lut16 tag, so that the
    // damage is the one thing wrong with them.
    const Bytes tag = linktest::buildLutTag(makeLutFields(true, 3, 4, 3, 4, 4));
    const Bytes lut8Tag = linktest::buildLutTag(makeLutFields(false, 3, 3, 2));

    // Here the tag's own data is a byte too short for its tables, whereas in the next seed the tag
    // is whole and the file ends before it does.
    save(folder, "tag-one-byte-short.icc",
         linktest::buildProfile({tagRecord("A2B0", linktest::buildLutTag(makeLutFields(false, 3, 3, 2), -1))}));
    Bytes cut = linktest::buildProfile({tagRecord("A2B0", tag)});
    // The sole tag is the last thing in the file, so the ten bytes come off its end while its
    // table entry keeps the full size.
    cut.resize(cut.size() - 10);
    save(folder, "file-cut-in-tag.icc", cut);

    save(folder, "b2a0-only.icc", linktest::buildProfile({tagRecord("B2A0", tag)}));
    // The same signature appears twice with different LUTs, a lut8 with three outputs and a lut16
    // with four, so the output count shows which entry a reader took.
    save(folder, "two-a2b0.icc", linktest::buildProfile({tagRecord("A2B0", lut8Tag), tagRecord("A2B0", tag)}));
    // A curve tag of zero entries stands under the signature where a LUT is looked for, so the tag
    // is found but has a type that is no LUT.
    save(folder, "curv-a2b0.icc",
         linktest::buildProfile({tagRecord("A2B0", Bytes{'c', 'u', 'r', 'v', 0, 0, 0, 0, 0, 0, 0, 0})}));
    save(folder, "no-tags.icc", linktest::buildProfile({}));

    // The offset is chosen so that offset plus size wraps in 32 bits: 0xFFFFFFF0 + 324 gives 308,
    // which lies inside this file of 128 + 4 + 12 + 324 = 468 bytes. A bounds check has to avoid
    // that sum to see that the tag is outside.
    linktest::TagRecord farOffset = tagRecord("A2B0", tag);
    farOffset.overrideOffset = true;
    farOffset.offset = 0xFFFFFFF0;
    save(folder, "offset-past-end.icc", linktest::buildProfile({farOffset}));
    // The offset is right and only the size is too large. It is the largest signed 32-bit value,
    // so adding the tag's offset of 144 to it goes past that range.
    linktest::TagRecord bigSize = tagRecord("A2B0", tag);
    bigSize.overrideSize = true;
    bigSize.size = 0x7FFFFFFF;
    save(folder, "size-past-end.icc", linktest::buildProfile({bigSize}));
    // Four bytes hold the type signature and nothing else. The whole tag is still in the file, so
    // a reader that trusts its data more than its size would find a valid LUT.
    linktest::TagRecord tiny = tagRecord("A2B0", tag);
    tiny.overrideSize = true;
    tiny.size = 4;
    save(folder, "size-4.icc", linktest::buildProfile({tiny}));

    Bytes manyTags = linktest::buildProfile({tagRecord("A2B0", tag)});
    // The tag count is big-endian and follows the 128-byte header, so this is its top byte: a
    // count of 1 becomes 0xFF000001. Multiplied by the 12 bytes of an entry, it no longer fits in
    // 32 bits.
    manyTags[128] = 0xFF;  // tag count far beyond the file
    save(folder, "tag-count-huge.icc", manyTags);
    Bytes header = linktest::buildProfile({tagRecord("A2B0", tag)});
    // The header alone is 128 bytes, so at 100 neither the tag count nor any tag is left.
    header.resize(100);
    save(folder, "header-cut.icc", header);
}

// The name is the file stem under which writeImages saves the picture and writeConvertSeeds later
// reads it back, so it must be unique across images and laidOutImages.
struct Image {
    const char* name;
    linktest::TiffLayout layout;
};

// Sets just the size and the channel count. Everything else keeps the defaults of TiffLayout,
// which the callers change one field at a time.
linktest::TiffLayout tiffLayout(std::uint32_t width, std::uint32_t height, std::uint16_t channels) {
    linktest::TiffLayout layout;
    layout.width = width;
    layout.height = height;
    layout.samplesPerPixel = channels;
    return layout;
}

// Small images of the layouts the programs convert or must refuse.
std::vector<Image> images() {
    // These layouts go to writeTiff, which gets its pixels in the order writeImages prepares them:
    // plane after plane where planarConfig is 2, interleaved otherwise.
    std::vector<Image> list;
    list.push_back({"rgb8-none", tiffLayout(9, 5, 3)});
    Image lzw{"rgb8-lzw", tiffLayout(9, 5, 3)};
    // 5 is LZW in the TIFF compression tag.
    lzw.layout.compression = 5;
    list.push_back(lzw);
    list.push_back({"cmyk8-none", tiffLayout(7, 4, 4)});
    Image cmykLzw{"cmyk8-lzw-strips1", tiffLayout(7, 4, 4)};
    cmykLzw.layout.compression = 5;
    cmykLzw.layout.rowsPerStrip = 1;
    list.push_back(cmykLzw);
    list.push_back({"gray8", tiffLayout(8, 4, 1)});
    list.push_back({"gray-alpha8", tiffLayout(8, 4, 2)});
    list.push_back({"five-channels8", tiffLayout(4, 3, 5)});
    Image rgb16{"rgb16", tiffLayout(6, 3, 3)};
    rgb16.layout.bitsPerSample = 16;
    list.push_back(rgb16);
    Image planar{"rgb8-planar-separate", tiffLayout(6, 3, 3)};
    planar.layout.planarConfig = 2;
    list.push_back(planar);
    // Tile sides in TIFF are multiples of 16, so an image of 16 by 16 can fill a tile exactly,
    // with no padding at its edges.
    Image tiled{"rgb8-tiled", tiffLayout(16, 16, 3)};
    tiled.layout.tiled = true;
    tiled.layout.compression = 5;
    list.push_back(tiled);
    // TIFF takes a missing SamplesPerPixel as 1, so the file still agrees with its one-channel
    // data.
    Image noSamples{"no-samples-tag", tiffLayout(6, 3, 1)};
    noSamples.layout.writeSamplesPerPixel = false;
    list.push_back(noSamples);
    list.push_back({"rgb8-201-rows", tiffLayout(2, 201, 3)});
    // With no rows the pixel buffer is empty as well.
    list.push_back({"rgb8-height0", tiffLayout(3, 0, 3)});
    return list;
}

// Images whose pixels are stored interleaved by the test-side writer in
// layouts read a block at a time: tiles, separate planes, JPEG YCbCr.
std::vector<Image> laidOutImages() {
    std::vector<Image> list;
    // Neither 37 nor 21 is a multiple of 16, so the tiles at the right and bottom edges reach
    // beyond the image and are only partly used.
    Image tiledEdges{"rgb8-tiled-edges", tiffLayout(37, 21, 3)};
    tiledEdges.layout.tiled = true;
    list.push_back(tiledEdges);
    Image cmykTiled{"cmyk8-tiled-32x48-lzw", tiffLayout(40, 10, 4)};
    cmykTiled.layout.tiled = true;
    // Tiles that are not square show up a swap of width and length. The 40 by 10 image takes two
    // of them side by side, the second with 8 of its 32 columns used, and both with 10 of their 48
    // rows.
    cmykTiled.layout.tileWidth = 32;
    cmykTiled.layout.tileLength = 48;
    cmykTiled.layout.compression = 5;
    list.push_back(cmykTiled);
    Image cmykPlanar{"cmyk8-planar-strips2-lzw", tiffLayout(9, 7, 4)};
    cmykPlanar.layout.planarConfig = 2;
    // Seven rows at two per strip make four strips, the last with one row. Each of the four planes
    // has its own, so the file has 16 strips.
    cmykPlanar.layout.rowsPerStrip = 2;
    cmykPlanar.layout.compression = 5;
    list.push_back(cmykPlanar);
    Image planarTiled{"rgb8-planar-tiled", tiffLayout(20, 18, 3)};
    planarTiled.layout.planarConfig = 2;
    planarTiled.layout.tiled = true;
    list.push_back(planarTiled);
    // With one sample there is one plane, so the data is the same as in an interleaved file and
    // only the tag differs.
    Image grayPlanar{"gray8-planar", tiffLayout(8, 4, 1)};
    grayPlanar.layout.planarConfig = 2;
    list.push_back(grayPlanar);
    // 16-bit samples in each layout.
    Image rgb16Lzw{"rgb16-lzw", tiffLayout(11, 6, 3)};
    rgb16Lzw.layout.bitsPerSample = 16;
    rgb16Lzw.layout.compression = 5;
    list.push_back(rgb16Lzw);
    Image rgb16Planar{"rgb16-planar-strips2", tiffLayout(9, 7, 3)};
    rgb16Planar.layout.bitsPerSample = 16;
    rgb16Planar.layout.planarConfig = 2;
    rgb16Planar.layout.rowsPerStrip = 2;
    list.push_back(rgb16Planar);
    Image cmyk16Tiled{"cmyk16-tiled-lzw", tiffLayout(20, 18, 4)};
    cmyk16Tiled.layout.bitsPerSample = 16;
    cmyk16Tiled.layout.tiled = true;
    cmyk16Tiled.layout.compression = 5;
    list.push_back(cmyk16Tiled);
    // Tags the programs act on: orientation, further pages, colour spaces
    // that contradict the links.
    Image turned{"rgb8-orientation8", tiffLayout(7, 5, 3)};
    // Orientation 8 stores the picture turned by a quarter, so width and height change places when
    // it is set upright. The 7 by 5 size makes that visible.
    turned.layout.orientation = 8;
    list.push_back(turned);
    Image pages{"rgb8-three-pages", tiffLayout(7, 5, 3)};
    pages.layout.pages = 3;
    list.push_back(pages);
    Image lab{"lab8", tiffLayout(7, 5, 3)};
    lab.layout.photometric = 8;  // CIELab
    list.push_back(lab);
    // Four samples is also the channel count of CMYK, so only the photometric tag tells this image
    // from one that a CMYK link fits.
    Image rgba{"rgba8", tiffLayout(7, 5, 4)};
    rgba.layout.photometric = 2;  // RGB with an extra sample
    list.push_back(rgba);
    for (const bool tiled : {false, true}) {
        // Compression 7 is JPEG. Twenty rows do not fill whole 8-row JPEG blocks, so the last
        // blocks are partly padding.
        Image jpeg{tiled ? "rgb8-jpeg-ycbcr-tiled" : "rgb8-jpeg-ycbcr", tiffLayout(24, 20, 3)};
        jpeg.layout.compression = 7;
        jpeg.layout.photometric = 6;  // YCbCr
        jpeg.layout.tiled = tiled;
        list.push_back(jpeg);
    }
    return list;
}

// Each picture is written to one scratch path, read back as bytes and saved under its own name, so
// image.tif is overwritten every time round. The folder ends up with both lists and three damaged
// files.
void writeImages(const std::filesystem::path& folder, const std::filesystem::path& scratch) {
    for (const Image& image : laidOutImages()) {
        const std::string path = (scratch / "image.tif").string();
        // 16-bit samples: two bytes of photo-like content each.
        const std::uint32_t sampleBytes = image.layout.bitsPerSample / 8;
        // Doubling the width gives 16-bit images their second byte per sample: rgb16-lzw needs 11
        // * 2 * 6 * 3 = 396 bytes.
        linktest::writeLaidOutTiff(path, image.layout,
                                   linktest::photoLikePixels(image.layout.width * sampleBytes, image.layout.height,
                                                             image.layout.samplesPerPixel, 3));
        save(folder, std::string(image.name) + ".tif", linktest::readFile(path));
    }
    for (const Image& image : images()) {
        // Separate planes are stacked as extra rows of single samples. The 6 by 3 planar RGB image
        // gets 6 bytes by 9 rows, and the interleaved 16-bit one of the same size 36 bytes by 3
        // rows.
        const std::uint16_t planes = image.layout.planarConfig == 2 ? image.layout.samplesPerPixel : 1;
        const std::uint32_t bytes = image.layout.bitsPerSample / 8;
        const std::uint32_t samples = image.layout.planarConfig == 2 ? 1 : image.layout.samplesPerPixel;
        const Bytes pixels = linktest::photoLikePixels(image.layout.width * bytes * samples,
                                                       image.layout.height * planes, 1);
        const std::string path = (scratch / "image.tif").string();
        linktest::writeTiff(path, image.layout, pixels);
        save(folder, std::string(image.name) + ".tif", linktest::readFile(path));
    }
    // An LZW image with garbage for strip data (the library writes the data
    // right after the 8-byte header), one without its directory, and one cut
    // inside its header.
    const Bytes lzw = linktest::readFile((folder / "rgb8-lzw.tif").string());
    Bytes garbled = lzw;
    // Overwrites bytes 8 to 39 with values falling from 0xF7 to 0xD8. The header before them is
    // untouched, so its directory offset still holds and a reader gets as far as decoding the
    // strip.
    for (std::size_t i = 8; i < 40 && i < garbled.size(); ++i) {
        garbled[i] = static_cast<std::uint8_t>(0xFF - i);
    }
    save(folder, "rgb8-lzw-garbled.tif", garbled);
    Bytes cut = lzw;
    cut.resize(cut.size() * 2 / 3);
    save(folder, "rgb8-lzw-cut.tif", cut);
    Bytes header = cut;
    // Twelve bytes are the 8-byte header and four bytes after it, so the directory offset in the
    // header points past the end.
    header.resize(12);
    save(folder, "header-cut.tif", header);
}

// A two-page RGB image with an unassociated alpha sample, carrying what
// linkconvert carries or rewrites: resolution, texts, XMP that describes the
// colours, IPTC, Photoshop resources, an ICC profile of its own, and EXIF
// (with a maker note) and GPS directories on each page.
void writeMetadataImage(const std::string& path) {
    constexpr std::uint32_t kWidth = 12;
    constexpr std::uint32_t kHeight = 7;
    // A file that cannot be opened ends the whole run through main's handler.
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr) {
        throw std::runtime_error("cannot write " + path);
    }
    const std::string xmp =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" photoshop:ColorMode=\"3\" "
        "photoshop:ICCProfile=\"sRGB\"/></rdf:RDF></x:xmpmeta>";
    const std::vector<std::uint8_t> iptc = {0x1C, 0x02, 0x00, 0x00, 0x02, 0x00, 0x04, 0x1C, 0x02, 0x05, 0x00, 0x04,
                                            't',  'e',  's',  't'};
    const std::vector<std::uint8_t> photoshop = {'8', 'B', 'I', 'M', 0x03, 0xED, 0, 0, 0, 0, 0, 4, 1, 2, 3, 4,
                                                 '8', 'B', 'I', 'M', 0x04, 0x0F, 0, 0, 0, 0, 0, 2, 9, 9};
    const std::vector<std::uint8_t> makerNote = {'N', 'O', 'T', 'E', 1, 0, 6, 0, 2, 0, 4, 0, 0, 0, 'a', 'b', 'c', 0};
    // A profile without tags whose header names RGB, the colour space of the image that carries
    // it.
    const Bytes ownProfile = linktest::buildProfile({}, signatureOf("RGB "), signatureOf("XYZ "));
    const std::uint16_t alpha[] = {EXTRASAMPLE_UNASSALPHA};
    for (int page = 0; page < 2; ++page) {
        // The EXIF and GPS directories go first because the page's own directory stores their file
        // offsets, which are known only once they are written. Each is freed before the next is
        // created, as libtiff works on one current directory at a time.
        TIFFCreateEXIFDirectory(tiff);
        TIFFSetField(tiff, EXIFTAG_DATETIMEORIGINAL, "2026:12:01 09:30:00");
        TIFFSetField(tiff, EXIFTAG_COLORSPACE, 1);
        TIFFSetField(tiff, EXIFTAG_MAKERNOTE, static_cast<std::uint32_t>(makerNote.size()), makerNote.data());
        std::uint64_t exif = 0;
        TIFFWriteCustomDirectory(tiff, &exif);
        TIFFFreeDirectory(tiff);
        TIFFCreateGPSDirectory(tiff);
        TIFFSetField(tiff, GPSTAG_LATITUDEREF, "N");
        std::uint64_t gps = 0;
        TIFFWriteCustomDirectory(tiff, &gps);
        TIFFFreeDirectory(tiff);
        // Returns to an ordinary image directory; while the EXIF or GPS one is current, the image
        // tags below are not among its fields.
        TIFFCreateDirectory(tiff);
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, alpha);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 4);
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 300.0);
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 300.0);
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(tiff, TIFFTAG_IMAGEDESCRIPTION, "Spring catalogue");
        TIFFSetField(tiff, TIFFTAG_MAKE, "Camera Maker");
        TIFFSetField(tiff, TIFFTAG_ARTIST, "A. Photographer");
        TIFFSetField(tiff, TIFFTAG_XMLPACKET, static_cast<std::uint32_t>(xmp.size()), xmp.data());
        // The count for this tag is in units of the field's own type, not always in bytes, so the
        // unit size is asked of libtiff. The 16 bytes of IPTC make a count of 4 with four-byte
        // units; their number must stay a multiple of the unit.
        const int iptcUnit = TIFFFieldSetGetSize(TIFFFieldWithTag(tiff, TIFFTAG_RICHTIFFIPTC));
        TIFFSetField(tiff, TIFFTAG_RICHTIFFIPTC,
                     static_cast<std::uint32_t>(iptc.size() / static_cast<std::size_t>(iptcUnit)), iptc.data());
        TIFFSetField(tiff, TIFFTAG_PHOTOSHOP, static_cast<std::uint32_t>(photoshop.size()), photoshop.data());
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(ownProfile.size()), ownProfile.data());
        // libtiff reads these offsets as 64-bit values from a variable argument list, so exif and
        // gps must keep that width.
        TIFFSetField(tiff, TIFFTAG_EXIFIFD, exif);
        TIFFSetField(tiff, TIFFTAG_GPSIFD, gps);
        Bytes pixels = linktest::photoLikePixels(kWidth, kHeight, 4, static_cast<std::uint32_t>(page + 1));
        // The step must equal the rows per strip set above. Seven rows give strip 0 with rows 0 to
        // 3, 192 bytes, and strip 1 with rows 4 to 6, 144 bytes starting at byte 192.
        for (std::uint32_t row = 0; row < kHeight; row += 4) {
            const std::uint32_t rows = std::min<std::uint32_t>(4, kHeight - row);
            TIFFWriteEncodedStrip(tiff, row / 4, pixels.data() + std::size_t{row} * kWidth * 4,
                                  static_cast<tmsize_t>(std::size_t{rows} * kWidth * 4));
        }
        // Finishes the page and leaves an empty directory for the next one.
        TIFFWriteDirectory(tiff);
    }
    TIFFClose(tiff);
}

// linkconvert's seeds: the options bytes fuzz_linkconvert reads (codec,
// level, depth and file choices, link and threads, resolution), then a TIFF.
// Each image goes through a link it fits, with one of eight sets of options.
void writeConvertSeeds(const std::filesystem::path& folder, const std::filesystem::path& imageFolder,
                       const std::filesystem::path& scratch) {
    // The links of fuzz_linkconvert by their inputs: grey, two inks, RGB, CMYK.
    const std::vector<std::vector<std::uint8_t>> linksFor = {{}, {2}, {5}, {0, 4, 6, 7}, {1, 3}};
    // The fourth byte of each row uses at most its top bit, because the link number, up to 7, is
    // merged into its low bits below.
    const std::uint8_t options[8][4] = {
        {5, 0, 0x00, 0},     {0x41, 0, 0x01, 0},  {0x42, 6, 0x02, 0},    {0x43, 3, 0x04, 0},
        {0x84, 0, 0x20, 0x80}, {0x80, 0, 0x50, 0}, {1, 0, 0x80, 0},     {2, 0, 0x08, 0x80},
    };
    // Chosen by the same index as the options, so each resolution byte stays tied to one row: 0x84
    // to the third and 0x82 to the seventh.
    const std::uint8_t resolutions[8] = {0, 0, 0x84, 0, 0, 0, 0x82, 0};
    std::vector<Image> all = laidOutImages();
    for (const Image& image : images()) {
        all.push_back(image);
    }
    std::size_t index = 0;
    // The shared index moves on by one per seed and picks options, link and resolution. Adding or
    // removing an image therefore changes the bytes of every seed after it.
    auto seed = [&](const std::string& name, std::uint16_t samples, const Bytes& tiff) {
        // Sample counts beyond the list fall back to the RGB links, as for the five-channel image.
        // The check for an empty list below keeps the modulo from dividing by zero.
        const std::vector<std::uint8_t>& links = linksFor[samples < linksFor.size() ? samples : 3];
        const std::uint8_t* chosen = options[index % 8];
        const std::uint8_t link = links.empty() ? 0 : links[index % links.size()];
        Bytes bytes(5 + tiff.size());
        bytes[0] = chosen[0];
        bytes[1] = chosen[1];
        bytes[2] = chosen[2];
        bytes[3] = static_cast<std::uint8_t>(chosen[3] | link);
        bytes[4] = resolutions[index % 8];
        std::copy(tiff.begin(), tiff.end(), bytes.begin() + 5);
        save(folder, name, bytes);
        ++index;
    };
    // The images are read from the folder writeImages filled, so that call must come first.
    for (const Image& image : all) {
        seed(std::string(image.name) + ".bin", image.layout.samplesPerPixel,
             linktest::readFile((imageFolder / (std::string(image.name) + ".tif")).string()));
    }
    const std::string path = (scratch / "metadata.tif").string();
    writeMetadataImage(path);
    // Four seeds in a row take four different option rows and each of the four RGB links once.
    // After the 27 images the index runs from 27 to 30, which gives links 7, 0, 4 and 6.
    for (int variant = 0; variant < 4; ++variant) {
        // RGB and an alpha sample, carried: through the RGB links.
        seed("rgba8-metadata-two-pages-" + std::to_string(variant) + ".bin", 3, linktest::readFile(path));
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::printf("Usage : %s folder\n", argc > 0 ? argv[0] : "make_fuzz_corpus");
        return 1;
    }
    // Every failure that throws ends here with its message and exit code 1; seeds already saved
    // stay on disk.
    try {
        const std::filesystem::path root(argv[1]);
        linktest::TempDir scratch;
        writeProfiles(root / "fuzz_profile");
        writeLutTags(root / "fuzz_lut_tag");
        writeImages(root / "fuzz_linkapply", scratch.path());
        // The same pictures are written again, since each fuzz target has a corpus folder of its
        // own.
        writeImages(root / "fuzz_cmyklink", scratch.path());
        writeConvertSeeds(root / "fuzz_linkconvert", root / "fuzz_linkapply", scratch.path());
    } catch (const std::exception& error) {
        std::printf("%s\n", error.what());
        return 1;
    }
    return 0;
}
