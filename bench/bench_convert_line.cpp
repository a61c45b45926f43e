// Scanline conversion throughput in pixels per second (items_per_second), on
// 6000-pixel scanlines of photo-like and of flat content, for the LUT shapes
// the programs meet most: lut16 3 to 4 with grid 33 and 4096-entry curves,
// lut8 3 to 4 with grid 17, lut16 4 to 4 with grid 17.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "LinkTransform.h"
#include "ProfileBuilder.h"
#include "TiffFixtures.h"

namespace {

constexpr std::int32_t kPixelsPerLine = 6000;
constexpr std::uint32_t kPhotoRows = 64;

struct Shape {
    const char* name;
    bool lut16;
    std::uint8_t inputs;
    std::uint8_t outputs;
    std::uint8_t gridPoints;
    std::uint16_t entries;
};

// Monotonic curves, as real device links have; the CLUT keeps the builder's
// pseudo-random pattern, which costs the same to interpolate as real data.
linktest::LutFields fieldsOf(const Shape& shape) {
    linktest::LutFields fields;
    fields.lut16 = shape.lut16;
    fields.inputChannels = shape.inputs;
    fields.outputChannels = shape.outputs;
    fields.gridPoints = shape.gridPoints;
    fields.inputEntries = shape.entries;
    fields.outputEntries = shape.entries;
    const std::uint32_t entries = shape.lut16 ? shape.entries : 256;
    const std::uint32_t top = shape.lut16 ? 65535 : 255;
    auto ramp = [&](std::uint8_t channels) {
        std::vector<std::uint16_t> curve;
        for (std::uint8_t c = 0; c < channels; ++c) {
            for (std::uint32_t i = 0; i < entries; ++i) {
                curve.push_back(static_cast<std::uint16_t>(i * top / (entries - 1)));
            }
        }
        return curve;
    };
    fields.inputTables = ramp(shape.inputs);
    fields.outputTables = ramp(shape.outputs);
    return fields;
}

struct Subject {
    std::unique_ptr<linkcore::LinkTransform> transform;
    std::vector<std::uint8_t> photo;  // kPhotoRows scanlines
    std::vector<std::uint8_t> flat;   // one scanline of a single colour
    std::vector<std::uint8_t> output;
};

void convertLines(benchmark::State& state, Subject& subject, bool photo) {
    const std::size_t lineBytes = subject.flat.size();
    std::size_t row = 0;
    for (auto _ : state) {
        const std::uint8_t* line = photo ? subject.photo.data() + row * lineBytes : subject.flat.data();
        subject.transform->convertLine(line, subject.output.data(), 0);
        benchmark::DoNotOptimize(subject.output.data());
        benchmark::ClobberMemory();
        row = (row + 1) % kPhotoRows;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kPixelsPerLine);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const Shape shapes[] = {
        {"lut16_3to4_grid33_curves4096", true, 3, 4, 33, 4096},
        {"lut8_3to4_grid17", false, 3, 4, 17, 256},
        {"lut16_4to4_grid17", true, 4, 4, 17, 256},
    };
    linktest::TempDir dir;
    std::vector<std::unique_ptr<Subject>> subjects;
    for (const Shape& shape : shapes) {
        const std::string path = dir.file(std::string(shape.name) + ".icc");
        linktest::writeFile(path, linktest::buildDeviceLink(fieldsOf(shape)));
        auto subject = std::make_unique<Subject>();
        subject->transform = std::make_unique<linkcore::LinkTransform>();
        if (subject->transform->load(path, kPixelsPerLine) != 1) {
            std::printf("Could not load %s\n", path.c_str());
            return 1;
        }
        subject->photo = linktest::photoLikePixels(kPixelsPerLine, kPhotoRows, shape.inputs);
        subject->flat.assign(std::size_t{kPixelsPerLine} * shape.inputs, 0);
        for (std::size_t i = 0; i < subject->flat.size(); ++i) {
            subject->flat[i] = static_cast<std::uint8_t>(60 + 45 * (i % shape.inputs));
        }
        subject->output.assign(std::size_t{kPixelsPerLine} * shape.outputs, 0);
        Subject* raw = subject.get();
        benchmark::RegisterBenchmark((std::string(shape.name) + "/photo").c_str(),
                                     [raw](benchmark::State& state) { convertLines(state, *raw, true); });
        benchmark::RegisterBenchmark((std::string(shape.name) + "/flat").c_str(),
                                     [raw](benchmark::State& state) { convertLines(state, *raw, false); });
        subjects.push_back(std::move(subject));
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
