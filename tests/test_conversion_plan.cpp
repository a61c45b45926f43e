// The conversion plan and its kernels against the reference pipeline
// (LinkTransform::convertLine over InterpolateMtoNFast).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "LinkTransform.h"
#include "PlanKernels.h"
#include "ProfileBuilder.h"

namespace {

using linktest::Bytes;

struct Shape {
    bool lut16;
    int inputs;
    int outputs;
    int grid;
    int inputEntries;
    int outputEntries;
};

std::string describe(const Shape& s) {
    return std::string(s.lut16 ? "lut16 " : "lut8 ") + std::to_string(s.inputs) + "->" +
           std::to_string(s.outputs) + " grid " + std::to_string(s.grid) + " curves " +
           std::to_string(s.inputEntries) + "/" + std::to_string(s.outputEntries);
}

TEST(ConversionPlan, RandomPixelsMatchTheReference) {
    const Shape shapes[] = {
        {true, 3, 4, 33, 4096, 4096}, {false, 3, 4, 17, 256, 256}, {true, 4, 4, 17, 256, 256},
        {true, 5, 3, 5, 2, 16},       {true, 8, 8, 2, 2, 2},      {true, 3, 1, 255, 16, 2},
    };
    linktest::TempDir dir;
    std::mt19937 random(11);
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(describe(shape));
        const std::string path = dir.file("link.icc");
        linktest::writeFile(path, linktest::buildDeviceLink(linktest::makeLutFields(
                                      shape.lut16, shape.inputs, shape.outputs, shape.grid, shape.inputEntries,
                                      shape.outputEntries)));
        constexpr int kPixels = 4096;
        linkcore::LinkTransform transform;
        ASSERT_EQ(transform.load(path, kPixels), 1);
        Bytes input(static_cast<std::size_t>(kPixels * shape.inputs));
        for (int round = 0; round < 16; ++round) {
            for (auto& sample : input) {
                sample = static_cast<std::uint8_t>(random() % (round % 2 == 0 ? 256 : 4));
            }
            Bytes expected(static_cast<std::size_t>(kPixels * shape.outputs));
            Bytes actual(expected.size());
            transform.convertLine(input.data(), expected.data(), 0);
            for (const linkcore::KernelKind kind : {linkcore::KernelKind::Scalar, linkcore::KernelKind::Avx2}) {
                std::fill(actual.begin(), actual.end(), 0);
                linkcore::selectKernel(transform.plan(), kind)(transform.plan(), input.data(), actual.data(),
                                                               kPixels);
                ASSERT_EQ(actual, expected) << linkcore::kernelName(kind);
            }
        }
    }
}

}  // namespace
