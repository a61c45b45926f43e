// The Python module `linkcore`: a device link opened through the C interface,
// and numpy arrays of 8- or 16-bit samples converted through it on every
// core, the interpreter's lock released meanwhile.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ThreadCount.h"
#include "ThreadStarter.h"
#include "linkcore/linkcore.h"

namespace py = pybind11;

namespace {

// Below this many pixels a thread costs more to start than it saves.
constexpr std::size_t kPixelsPerThread = 32768;

std::string spaceText(const char* signature) { return std::string(signature); }

bool isBytesLike(const py::object& object) {
    return py::isinstance<py::bytes>(object) || py::isinstance<py::bytearray>(object) ||
           py::isinstance<py::memoryview>(object);
}

// A profile's or link's bytes as one contiguous run.
py::buffer_info contiguousBytes(const py::object& object, const char* what) {
    py::buffer_info bytes = py::buffer(object).request();
    if (bytes.ndim != 1 || bytes.itemsize != 1 || (bytes.strides.size() == 1 && bytes.strides[0] != 1)) {
        throw py::value_error(std::string(what) + " must be one contiguous run of bytes");
    }
    return bytes;
}

// A str or any path-like object, as open() takes it; like open(), a path
// with a NUL character in it is refused rather than cut short there.
std::string pathOf(const py::object& object) {
    const std::string path = py::str(py::module_::import("os").attr("fspath")(object));
    if (path.find('\0') != std::string::npos) {
        throw py::value_error("embedded null byte in the path");
    }
    return path;
}

// The threads of a conversion: the system's, whose refusal is noted in
// `refused`. The test hook LINK_TEST_REFUSE_THREADS_AFTER=N (a plain number)
// refuses every thread after the first N, as a process limit would.
linkcore::ThreadStarter threadStarter(std::atomic<bool>& refused) {
    const linkcore::ThreadStarter system({}, [&refused] { refused = true; });
    const char* hook = std::getenv("LINK_TEST_REFUSE_THREADS_AFTER");
    if (hook != nullptr && *hook != '\0' && std::string(hook).find_first_not_of("0123456789") == std::string::npos) {
        return linkcore::ThreadStarter::refusingAfter(std::strtoul(hook, nullptr, 10), system);
    }
    return system;
}

// The bytes of a profile given as bytes, or read from the path it was given
// as.
py::bytes profileBytes(const py::object& profile) {
    if (isBytesLike(profile)) {
        return py::bytes(py::module_::import("builtins").attr("bytes")(profile));
    }
    return py::module_::import("pathlib").attr("Path")(pathOf(profile)).attr("read_bytes")();
}

// The header's numbers for linkconvert's names of an intent and of black
// preservation.
int intentNumber(const std::string& intent) {
    const std::array<const char*, 4> names{"perceptual", "relative", "saturation", "absolute"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (intent == names[i]) {
            return static_cast<int>(i);
        }
    }
    throw py::value_error("the intent '" + intent + "' is none of perceptual, relative, saturation, absolute");
}

unsigned preserveFlags(const std::string& preserveBlack) {
    if (preserveBlack == "none") {
        return 0;
    }
    if (preserveBlack == "k-only") {
        return LINKCORE_PRESERVE_K_ONLY;
    }
    if (preserveBlack == "k-plane") {
        return LINKCORE_PRESERVE_K_PLANE;
    }
    throw py::value_error("preserve_black '" + preserveBlack + "' is none of none, k-only, k-plane");
}

class Link {
public:
    explicit Link(const py::object& source) {
        std::array<char, 1024> error{};
        if (isBytesLike(source)) {
            // Copied by the library: the buffer may go once the link is open.
            const py::buffer_info bytes = contiguousBytes(source, "the link's bytes");
            link_ = linkcore_open_memory(bytes.ptr, static_cast<std::size_t>(bytes.size), error.data(), error.size());
        } else {
            link_ = linkcore_open(pathOf(source).c_str(), error.data(), error.size());
        }
        if (link_ == nullptr) {
            throw py::value_error(error.data());
        }
    }
    // The link built from two profiles (paths or bytes), as linkconvert
    // --source SOURCE --to DESTINATION builds it with the same recipe.
    static std::unique_ptr<Link> fromProfiles(const py::object& source, const py::object& destination,
                                              const std::string& intent, bool bpc, const std::string& preserveBlack) {
        const int number = intentNumber(intent);
        const unsigned flags =
            (bpc ? static_cast<unsigned>(LINKCORE_BLACK_POINT_COMPENSATION) : 0U) | preserveFlags(preserveBlack);
        std::array<char, 1024> error{};
        linkcore_link* link = nullptr;
        if (isBytesLike(source) || isBytesLike(destination)) {
            const std::string sourceBytes = profileBytes(source);
            const std::string destinationBytes = profileBytes(destination);
            // Little CMS samples the link meanwhile: other threads may run.
            py::gil_scoped_release released;
            link = linkcore_open_profiles_memory(sourceBytes.data(), sourceBytes.size(), destinationBytes.data(),
                                                 destinationBytes.size(), number, flags, error.data(), error.size());
        } else {
            const std::string sourcePath = pathOf(source);
            const std::string destinationPath = pathOf(destination);
            py::gil_scoped_release released;
            link = linkcore_open_profiles(sourcePath.c_str(), destinationPath.c_str(), number, flags, error.data(),
                                          error.size());
        }
        if (link == nullptr) {
            throw py::value_error(error.data());
        }
        return std::unique_ptr<Link>(new Link(link));
    }

    ~Link() { linkcore_close(link_); }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    int inputChannels() const { return linkcore_input_channels(link_); }
    int outputChannels() const { return linkcore_output_channels(link_); }
    std::string inputSpace() const { return spaceText(linkcore_input_space(link_)); }
    std::string outputSpace() const { return spaceText(linkcore_output_space(link_)); }
    std::string description() const { return linkcore_description(link_); }

    py::array convert(const py::array& given, const py::object& dtype, unsigned threads) const;

private:
    explicit Link(linkcore_link* link) : link_(link) {}

    linkcore_link* link_ = nullptr;
};

// The bits of a sample of `dtype`: 8 for unsigned bytes, 16 for unsigned
// 16-bit samples in either byte order, else 0.
int bitsOf(const py::dtype& dtype) {
    if (dtype.kind() != 'u') {
        return 0;
    }
    return dtype.itemsize() == 1 ? 8 : dtype.itemsize() == 2 ? 16 : 0;
}

py::dtype nativeType(int bits) { return bits == 8 ? py::dtype::of<std::uint8_t>() : py::dtype::of<std::uint16_t>(); }

py::array Link::convert(const py::array& given, const py::object& dtype, unsigned threads) const {
    const int inBits = bitsOf(given.dtype());
    if (inBits == 0) {
        throw py::value_error("the array's samples are " + std::string(py::str(given.dtype())) +
                              "; only uint8 and uint16 samples can be converted");
    }
    const int outBits = dtype.is_none() ? inBits : bitsOf(py::dtype::from_args(dtype));
    if (outBits == 0) {
        throw py::value_error("the output's samples would be " + std::string(py::str(py::dtype::from_args(dtype))) +
                              "; only uint8 and uint16 samples can be written");
    }
    const auto inputs = static_cast<py::ssize_t>(inputChannels());
    if (given.ndim() == 0 || given.shape(given.ndim() - 1) != inputs) {
        throw py::value_error(
            "the array's last axis must hold the link's " + std::to_string(inputs) + " input channels; its shape is " +
            std::string(py::str(given.attr("shape"))));
    }
    // C-ordered, aligned and in the machine's byte order: a slice, a
    // transposed view, a misaligned buffer or big-endian samples are copied
    // first.
    const py::array input = py::module_::import("numpy").attr("require")(given, nativeType(inBits), "CA");
    std::vector<py::ssize_t> shape(input.shape(), input.shape() + input.ndim());
    shape.back() = outputChannels();
    py::array output(nativeType(outBits), shape);

    const std::size_t pixels = static_cast<std::size_t>(input.size()) / static_cast<std::size_t>(inputs);
    const std::size_t inPixelBytes = static_cast<std::size_t>(inputs) * static_cast<std::size_t>(inBits / 8);
    const std::size_t outPixelBytes =
        static_cast<std::size_t>(outputChannels()) * static_cast<std::size_t>(outBits / 8);
    const auto* in = static_cast<const std::uint8_t*>(input.data());
    auto* out = static_cast<std::uint8_t*>(output.mutable_data());
    unsigned count = threads != 0 ? threads : std::max(1U, std::thread::hardware_concurrency());
    count = std::min<unsigned>(count, linkcore::kMaxThreads);
    count = static_cast<unsigned>(std::min<std::size_t>(count, std::max<std::size_t>(1, pixels / kPixelsPerThread)));

    int failed = LINKCORE_OK;
    std::atomic<bool> refused{false};
    if (pixels != 0) {
        // The link is read-only once open: the threads share it.
        py::gil_scoped_release released;
        std::vector<int> results(count, LINKCORE_OK);
        const auto part = [&](unsigned index) {
            const std::size_t first = pixels * index / count;
            const std::size_t last = pixels * (index + 1) / count;
            results[index] = linkcore_convert_rows(link_, inBits, in + first * inPixelBytes, 0, outBits,
                                                   out + first * outPixelBytes, 0, last - first, 1);
        };
        const linkcore::ThreadStarter starter = threadStarter(refused);
        std::vector<std::thread> workers;
        workers.reserve(count - 1);
        unsigned started = 1;
        for (; started < count; ++started) {
            std::thread worker = starter.start([&part, started] { part(started); });
            if (!worker.joinable()) {
                break;
            }
            workers.push_back(std::move(worker));
        }
        // The parts of threads the system refused are converted here.
        part(0);
        for (unsigned index = started; index < count; ++index) {
            part(index);
        }
        for (std::thread& worker : workers) {
            worker.join();
        }
        for (const int result : results) {
            failed = failed != LINKCORE_OK ? failed : result;
        }
    }
    if (failed != LINKCORE_OK) {
        throw py::value_error("the array cannot be converted (linkcore error " + std::to_string(failed) + ")");
    }
    if (refused && PyErr_WarnEx(PyExc_RuntimeWarning,
                                "linkcore: a thread could not be started (the system refused it); the array was "
                                "converted on fewer threads",
                                1) != 0) {
        throw py::error_already_set();
    }
    return output;
}

}  // namespace

PYBIND11_MODULE(linkcore, module) {
    module.doc() =
        "Pixels converted through ICC device links, exactly as linkconvert converts them.\n\n"
        "    link = linkcore.Link('srgb-to-cmyk.icc')\n"
        "    cmyk = link.convert(rgb)   # uint8 or uint16, last axis the link's input channels";
    module.attr("__version__") = LINKCORE_MODULE_VERSION;

    py::class_<Link>(module, "Link",
                     "A device link, opened from a file's path or from the profile's bytes, with every check "
                     "linkconvert makes; ValueError with the reason when it cannot be converted through.")
        .def(py::init<const py::object&>(), py::arg("source"))
        .def_static("from_profiles", &Link::fromProfiles, py::arg("source"), py::arg("destination"), py::kw_only(),
                    py::arg("intent") = "perceptual", py::arg("bpc") = false, py::arg("preserve_black") = "none",
                    "The device link built from two ICC profiles (paths or bytes) with Little CMS, as linkconvert "
                    "--source SOURCE --to DESTINATION builds it with --intent, --bpc and --preserve-black: "
                    "it converts to the bytes linkconvert writes through it. ValueError with the reason when it "
                    "cannot be built.")
        .def_property_readonly("input_channels", &Link::inputChannels, "Samples of a pixel the link takes.")
        .def_property_readonly("output_channels", &Link::outputChannels, "Samples of a pixel the link gives.")
        .def_property_readonly("input_space", &Link::inputSpace,
                               "The input colour space's four-character ICC signature ('RGB ', 'CMYK', 'Lab ').")
        .def_property_readonly("output_space", &Link::outputSpace, "The output colour space's signature.")
        .def_property_readonly("description", &Link::description, "The link's description, '' when it has none.")
        .def("convert", &Link::convert, py::arg("array"), py::kw_only(), py::arg("dtype") = py::none(),
             py::arg("threads") = 0U,
             "Converts an array of uint8 or uint16 samples whose last axis holds the link's input channels "
             "(any shape before it, any strides) into a new array of the same shape with the output channels "
             "last, of the same dtype unless `dtype` names the other (uint8 into uint16: the output curves' "
             "16-bit results, as linkconvert --depth 16 writes them). Lab samples are in the ICCLab encoding. "
             "Converts on every core (`threads` sets how many) without holding the interpreter's lock.")
        .def("__repr__", [](const Link& link) {
            // Signatures end in spaces where their names are short ("RGB ").
            const auto name = [](std::string space) { return space.erase(space.find_last_not_of(' ') + 1); };
            return "<linkcore.Link " + name(link.inputSpace()) + " -> " + name(link.outputSpace()) + ", " +
                   std::to_string(link.inputChannels()) + " -> " + std::to_string(link.outputChannels()) +
                   " channels>";
        });
}
