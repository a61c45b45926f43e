// Conversion cost per pixel of each way of converting a scanline: the
// reference pipeline (LinkTransform::convertLine) and the plan kernel of every
// kind (scalar, avx2, avx2-nogather; a kind is left out, with a note, where
// the processor or the plan has none). Each runs on 6000-pixel scanlines of
// three contents:
//   photo  photo-like rows (gradients, texture, flat patches), as images are;
//   noise  fixed-seed random samples, so that neighbouring pixels never repeat
//          and the one-pixel cache never hits: the worst case;
//   flat   one colour, so that the cache always hits: the best case;
// and for the LUT shapes the programs meet most: lut16 3 to 4 with grid 33 and
// 4096-entry curves, lut8 3 to 4 with grid 17, lut16 4 to 4 with grid 17; and
// grey and duotone links of the first shape's kind (lut16 1 to 4 and 2 to 4,
// grid 33, 4096-entry curves), so that one run sets links of one, two, three
// and four inputs side by side.
//
// 16-bit input runs the kernels of every kind on 16-bit rows of the same
// three kinds (photo: the same gradients, texture and patches at full 16-bit
// precision, not 8-bit values widened), into 8-bit samples (16to8) and into
// 16-bit samples (16to16); their names carry that between the content and
// the kernel, e.g. lut8_3to4_grid17/photo/16to8/avx2, next to
// lut8_3to4_grid17/photo/avx2 for 8-bit input.
//
// Reported per benchmark: ns_per_pixel and items_per_second (pixels), both
// from CPU time. Before timing, every kernel's output is compared with the
// reference on all rows, so that a wrong kernel is never timed; the 16-bit
// kernels, which the tests hold to the 16-bit reference arithmetic, are
// compared with one another (every kind with scalar, 8-bit output with the
// 16-bit output rounded).
//
// Before the benchmarks, each shape prints which kind chooseKernelKind picks
// for it on this machine, for each pair of sample formats, in five tries; and
// <shape>/choose times one choice.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "EngineLimits.h"
#include "KernelChoice.h"
#include "LinkTransform.h"
#include "PlanKernels.h"
#include "ProfileBuilder.h"
#include "TiffFixtures.h"

namespace {

constexpr std::int32_t kPixelsPerLine = 6000;
constexpr std::uint32_t kRows = 64;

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

// kRows scanlines of one content, one after the other.
struct Content {
    const char* name;
    std::vector<std::uint8_t> rows;
};

std::vector<Content> contentsFor(std::uint8_t inputs) {
    const std::size_t size = std::size_t{kPixelsPerLine} * kRows * inputs;
    Content photo{"photo", linktest::photoLikePixels(kPixelsPerLine, kRows, inputs)};
    Content noise{"noise", std::vector<std::uint8_t>(size)};
    std::mt19937 random(20240611);
    for (auto& sample : noise.rows) {
        sample = static_cast<std::uint8_t>(random() >> 24);
    }
    Content flat{"flat", std::vector<std::uint8_t>(size)};
    for (std::size_t i = 0; i < size; ++i) {
        flat.rows[i] = static_cast<std::uint8_t>(60 + 45 * (i % inputs));
    }
    return {photo, noise, flat};
}

// The same contents with 16-bit samples. The photo-like rows follow
// linktest::photoLikePixels (gradients with texture of +-6 in 8-bit units,
// and patches of one colour) at full 16-bit precision.
struct WideContent {
    const char* name;
    std::vector<std::uint16_t> rows;
};

std::vector<WideContent> wideContentsFor(std::uint8_t inputs) {
    const std::size_t size = std::size_t{kPixelsPerLine} * kRows * inputs;
    WideContent photo{"photo", std::vector<std::uint16_t>(size)};
    std::mt19937 random(7);
    std::uniform_int_distribution<int> texture(-6 * 257, 6 * 257);
    std::size_t i = 0;
    for (std::uint32_t y = 0; y < kRows; ++y) {
        for (std::uint32_t x = 0; x < static_cast<std::uint32_t>(kPixelsPerLine); ++x) {
            const bool flat = (x / 32 + y / 32) % 5 == 0;
            for (std::uint8_t c = 0; c < inputs; ++c) {
                double value = 257.0 * (40.0 + 50.0 * c);
                if (!flat) {
                    const double fx = static_cast<double>(x) / (kPixelsPerLine - 1);
                    const double fy = static_cast<double>(y) / (kRows - 1);
                    value = 65535.0 * (0.5 + 0.5 * std::sin(6.0 * fx + 4.0 * fy + 1.7 * c)) + texture(random);
                }
                photo.rows[i++] = static_cast<std::uint16_t>(std::clamp(value, 0.0, 65535.0));
            }
        }
    }
    WideContent noise{"noise", std::vector<std::uint16_t>(size)};
    for (auto& sample : noise.rows) {
        sample = static_cast<std::uint16_t>(random() >> 16);
    }
    WideContent flat{"flat", std::vector<std::uint16_t>(size)};
    for (std::size_t j = 0; j < size; ++j) {
        flat.rows[j] = static_cast<std::uint16_t>(257 * (60 + 45 * (j % inputs)));
    }
    return {photo, noise, flat};
}

// One way of converting a whole scanline.
using LineConverter = std::function<void(const std::uint8_t* in, std::uint8_t* out)>;

struct Method {
    std::string name;
    LineConverter convert;
};

struct Subject {
    std::unique_ptr<linkcore::LinkTransform> transform;
    std::vector<Content> contents;
    std::vector<WideContent> wideContents;
    std::vector<std::uint8_t> output;
    std::vector<std::uint16_t> wideOutput;
};

// The kernels of one kind for 16-bit input, into both depths.
struct WideMethod {
    std::string name;
    linkcore::WideToNarrowKernel toNarrow;
    linkcore::WideKernel toWide;
};

// The kinds with kernels of their own for the plan on this processor; the
// others would fall back to the scalar kernels, and timing those under
// another name would mislead.
std::vector<linkcore::KernelKind> kindsFor(const linkcore::ConversionPlan& plan, const std::string& shapeName) {
    std::vector<linkcore::KernelKind> kinds;
    for (const linkcore::KernelKind kind : linkcore::kKernelKinds) {
        if (linkcore::kernelKindRuns(kind) && linkcore::planHasKernelsOf(plan, kind)) {
            kinds.push_back(kind);
        } else {
            std::fprintf(stderr, "%s: no %s kernel %s, left out\n", shapeName.c_str(), linkcore::kernelName(kind),
                         linkcore::kernelKindRuns(kind) ? "for this plan" : "on this processor");
        }
    }
    return kinds;
}

std::vector<WideMethod> wideMethodsFor(const linkcore::ConversionPlan& plan,
                                       const std::vector<linkcore::KernelKind>& kinds) {
    std::vector<WideMethod> methods;
    for (const linkcore::KernelKind kind : kinds) {
        methods.push_back(
            {linkcore::kernelName(kind), selectWideToNarrowKernel(plan, kind), selectWideKernel(plan, kind)});
    }
    return methods;
}

// What the measured choice picks for each pair of formats, five times over.
void printChoices(const linkcore::ConversionPlan& plan, const std::string& shapeName) {
    struct Pair {
        const char* name;
        linkcore::SampleFormat input;
        linkcore::SampleFormat output;
    };
    const Pair pairs[] = {{"8to8", linkcore::kUnsigned8, linkcore::kUnsigned8},
                          {"16to8", linkcore::kUnsigned16, linkcore::kUnsigned8},
                          {"16to16", linkcore::kUnsigned16, linkcore::kUnsigned16}};
    std::string line = shapeName + ": measured choice";
    for (const Pair& pair : pairs) {
        line += std::string(" ") + pair.name + ":";
        for (int i = 0; i < 5; ++i) {
            line += std::string(i == 0 ? "" : ",") +
                    linkcore::kernelName(linkcore::chooseKernelKind(plan, nullptr, pair.input, pair.output));
        }
    }
    std::fprintf(stderr, "%s\n", line.c_str());
}

// Whether every 16-bit kernel gives the scalar kernel's samples, and the
// 8-bit output the 16-bit output rounded, on every row.
bool wideKernelsAgree(const std::vector<WideMethod>& methods, const Subject& subject, const std::string& shapeName) {
    const linkcore::ConversionPlan& plan = subject.transform->plan();
    const std::size_t inSamples = std::size_t{kPixelsPerLine} * static_cast<std::size_t>(plan.inputChannels);
    const std::size_t outSamples = subject.wideOutput.size();
    std::vector<std::uint16_t> expected(outSamples);
    std::vector<std::uint16_t> wide(outSamples);
    std::vector<std::uint8_t> narrow(outSamples);
    for (const WideContent& content : subject.wideContents) {
        for (std::uint32_t row = 0; row < kRows; ++row) {
            const std::uint16_t* line = content.rows.data() + row * inSamples;
            methods.front().toWide(plan, line, expected.data(), kPixelsPerLine);
            for (const WideMethod& method : methods) {
                method.toWide(plan, line, wide.data(), kPixelsPerLine);
                method.toNarrow(plan, line, narrow.data(), kPixelsPerLine);
                for (std::size_t i = 0; i < outSamples; ++i) {
                    if (wide[i] != expected[i] || narrow[i] != (expected[i] + 128) / 257) {
                        std::fprintf(stderr, "%s/%s/16-bit/%s: row %u differs from the scalar kernel\n",
                                     shapeName.c_str(), content.name, method.name.c_str(), row);
                        return false;
                    }
                }
            }
        }
    }
    return true;
}

std::vector<Method> methodsFor(Subject& subject, const std::vector<linkcore::KernelKind>& kinds) {
    linkcore::LinkTransform& transform = *subject.transform;
    const linkcore::ConversionPlan& plan = transform.plan();
    std::vector<Method> methods;
    methods.push_back({"reference", [&transform](const std::uint8_t* in, std::uint8_t* out) {
                           transform.convertLine(in, out, 0);
                       }});
    for (const linkcore::KernelKind kind : kinds) {
        const linkcore::PlanKernel kernel = selectKernel(plan, kind);
        methods.push_back({linkcore::kernelName(kind), [&plan, kernel](const std::uint8_t* in, std::uint8_t* out) {
                               kernel(plan, in, out, kPixelsPerLine);
                           }});
    }
    return methods;
}

// Whether every method gives the reference's bytes on every row.
bool agreeWithReference(const std::vector<Method>& methods, const Subject& subject, const std::string& shapeName) {
    const std::size_t inBytes = std::size_t{kPixelsPerLine} * static_cast<std::size_t>(subject.transform->inputChannels());
    const std::size_t outBytes = subject.output.size();
    std::vector<std::uint8_t> expected(outBytes);
    std::vector<std::uint8_t> actual(outBytes);
    for (const Content& content : subject.contents) {
        for (std::uint32_t row = 0; row < kRows; ++row) {
            const std::uint8_t* line = content.rows.data() + row * inBytes;
            methods.front().convert(line, expected.data());
            for (const Method& method : methods) {
                method.convert(line, actual.data());
                if (std::memcmp(expected.data(), actual.data(), outBytes) != 0) {
                    std::fprintf(stderr, "%s/%s/%s: row %u differs from the reference\n", shapeName.c_str(),
                                 method.name.c_str(), content.name, row);
                    return false;
                }
            }
        }
    }
    return true;
}

template <typename Converter, typename In, typename Out>
void convertLines(benchmark::State& state, const Converter& convert, const std::vector<In>& rows,
                  std::size_t inSamples, Out* output) {
    // The library's own time is not readable here, and its inverted rate
    // counters print as seconds; the process CPU time around the loop is the
    // same measure, since nothing else runs in this process meanwhile.
    const std::clock_t start = std::clock();
    std::size_t row = 0;
    for (auto _ : state) {
        convert(rows.data() + row * inSamples, output);
        benchmark::DoNotOptimize(output);
        benchmark::ClobberMemory();
        row = (row + 1) % kRows;
    }
    const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    const double pixels = static_cast<double>(state.iterations()) * kPixelsPerLine;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kPixelsPerLine);
    state.counters["ns_per_pixel"] = seconds * 1e9 / pixels;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const Shape shapes[] = {
        {"lut16_3to4_grid33_curves4096", true, 3, 4, 33, 4096},
        {"lut8_3to4_grid17", false, 3, 4, 17, 256},
        {"lut16_4to4_grid17", true, 4, 4, 17, 256},
        {"lut16_1to4_grid33_curves4096", true, 1, 4, 33, 4096},
        {"lut16_2to4_grid33_curves4096", true, 2, 4, 33, 4096},
    };
    linktest::TempDir dir;
    std::vector<std::unique_ptr<Subject>> subjects;
    for (const Shape& shape : shapes) {
        const std::string path = dir.file(std::string(shape.name) + ".icc");
        linktest::writeFile(path, linktest::buildDeviceLink(fieldsOf(shape)));
        auto subject = std::make_unique<Subject>();
        subject->transform = std::make_unique<linkcore::LinkTransform>();
        subject->transform->setMinimumInputChannels(linkcore::kMinInputChannels);
        if (subject->transform->load(path, kPixelsPerLine) != 1) {
            std::fprintf(stderr, "Could not load %s\n", path.c_str());
            return 1;
        }
        subject->contents = contentsFor(shape.inputs);
        subject->output.assign(std::size_t{kPixelsPerLine} * shape.outputs, 0);
        if (!subject->transform->prepareSixteenBitInput()) {
            std::fprintf(stderr, "Could not build the 16-bit stage of %s\n", path.c_str());
            return 1;
        }
        subject->wideContents = wideContentsFor(shape.inputs);
        subject->wideOutput.assign(std::size_t{kPixelsPerLine} * shape.outputs, 0);
        const std::vector<linkcore::KernelKind> kinds = kindsFor(subject->transform->plan(), shape.name);
        std::vector<Method> methods = methodsFor(*subject, kinds);
        if (!agreeWithReference(methods, *subject, shape.name)) {
            return 1;
        }
        const std::vector<WideMethod> wideMethods = wideMethodsFor(subject->transform->plan(), kinds);
        if (!wideKernelsAgree(wideMethods, *subject, shape.name)) {
            return 1;
        }
        const std::size_t inSamples = std::size_t{kPixelsPerLine} * shape.inputs;
        std::uint8_t* output = subject->output.data();
        std::uint16_t* wideOutput = subject->wideOutput.data();
        const linkcore::ConversionPlan* plan = &subject->transform->plan();
        printChoices(*plan, shape.name);
        benchmark::RegisterBenchmark((std::string(shape.name) + "/choose").c_str(),
                                     [plan](benchmark::State& state) {
                                         for (auto _ : state) {
                                             benchmark::DoNotOptimize(linkcore::chooseKernelKind(*plan, nullptr));
                                         }
                                     })
            ->Unit(benchmark::kMicrosecond);
        for (std::size_t c = 0; c < subject->contents.size(); ++c) {
            const Content& content = subject->contents[c];
            for (const Method& method : methods) {
                const std::string name = std::string(shape.name) + "/" + content.name + "/" + method.name;
                const std::vector<std::uint8_t>* rows = &content.rows;
                LineConverter convert = method.convert;
                benchmark::RegisterBenchmark(name.c_str(), [convert, rows, inSamples, output](benchmark::State& state) {
                    convertLines(state, convert, *rows, inSamples, output);
                });
            }
            const WideContent& wideContent = subject->wideContents[c];
            const std::vector<std::uint16_t>* wideRows = &wideContent.rows;
            for (const WideMethod& method : wideMethods) {
                const std::string prefix = std::string(shape.name) + "/" + wideContent.name;
                const linkcore::WideToNarrowKernel toNarrow = method.toNarrow;
                benchmark::RegisterBenchmark(
                    (prefix + "/16to8/" + method.name).c_str(),
                    [plan, toNarrow, wideRows, inSamples, output](benchmark::State& state) {
                        auto convert = [plan, toNarrow](const std::uint16_t* in, std::uint8_t* out) {
                            toNarrow(*plan, in, out, kPixelsPerLine);
                        };
                        convertLines(state, convert, *wideRows, inSamples, output);
                    });
                const linkcore::WideKernel toWide = method.toWide;
                benchmark::RegisterBenchmark(
                    (prefix + "/16to16/" + method.name).c_str(),
                    [plan, toWide, wideRows, inSamples, wideOutput](benchmark::State& state) {
                        auto convert = [plan, toWide](const std::uint16_t* in, std::uint16_t* out) {
                            toWide(*plan, in, out, kPixelsPerLine);
                        };
                        convertLines(state, convert, *wideRows, inSamples, wideOutput);
                    });
            }
        }
        subjects.push_back(std::move(subject));
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
