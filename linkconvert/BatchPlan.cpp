#include "BatchPlan.h"

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "FileRead.h"

namespace linkconvert {

namespace fs = std::filesystem;

namespace {

bool isTiffName(const fs::path& path) {
    std::string extension = path.extension().u8string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return extension == ".tif" || extension == ".tiff";
}

bool endsInSeparator(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    const char last = path.back();
#ifdef _WIN32
    return last == '/' || last == '\\';
#else
    return last == '/';
#endif
}

// A file found in a folder: the folder as given and the path below it.
struct FoundFile {
    fs::path folder;
    fs::path relative;
};

// The TIFF files of `folder` (and of its subfolders when `recursive`),
// sorted by their path below it. False, with `error` set, when the folder
// cannot be listed.
bool listFolder(const fs::path& folder, bool recursive, std::vector<FoundFile>& found, std::string& error) {
    std::vector<fs::path> relatives;
    std::error_code code;
    auto take = [&](const fs::directory_entry& entry) {
        std::error_code ignored;
        if (entry.is_regular_file(ignored) && isTiffName(entry.path())) {
            relatives.push_back(entry.path().lexically_relative(folder));
        }
    };
    if (recursive) {
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, code);
        for (; !code && it != fs::recursive_directory_iterator(); it.increment(code)) {
            take(*it);
        }
    } else {
        fs::directory_iterator it(folder, code);
        for (; !code && it != fs::directory_iterator(); it.increment(code)) {
            take(*it);
        }
    }
    if (code) {
        error = folder.u8string() + ": the folder cannot be read: " + code.message();
        return false;
    }
    std::sort(relatives.begin(), relatives.end(),
              [](const fs::path& a, const fs::path& b) { return a.generic_u8string() < b.generic_u8string(); });
    for (const fs::path& relative : relatives) {
        found.push_back({folder, relative});
    }
    return true;
}

fs::path withSuffix(const fs::path& input, const std::string& suffix) {
    const fs::path name = input.filename();
    fs::path renamed = name.stem();
    renamed += linkcore::pathFromUtf8(suffix);
    renamed += name.extension();
    return input.parent_path() / renamed;
}

}  // namespace

std::string comparisonKey(const std::string& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(linkcore::pathFromUtf8(path), error);
    if (error) {
        absolute = linkcore::pathFromUtf8(path);
    }
    absolute = absolute.lexically_normal();
    if (!absolute.has_filename() && absolute.has_parent_path() && absolute != absolute.root_path()) {
        absolute = absolute.parent_path();
    }
#ifdef _WIN32
    std::wstring text = absolute.generic_wstring();
    std::transform(text.begin(), text.end(), text.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))); });
    return fs::path(text).u8string();
#else
    return absolute.generic_u8string();
#endif
}

BatchPlan planBatch(const std::vector<std::string>& inputs, bool recursive, const OutputChoice& choice) {
    BatchPlan plan;
    // Each input with the place its output is named from: its file name, or
    // its path below the folder it was found in.
    std::vector<FoundFile> found;
    bool singleFile = inputs.size() == 1;
    for (const std::string& input : inputs) {
        const fs::path path = linkcore::pathFromUtf8(input);
        std::error_code error;
        if (fs::is_directory(path, error)) {
            singleFile = false;
            if (!listFolder(path, recursive, found, plan.usageError)) {
                return plan;
            }
        } else {
            // Taken as given, TIFF name or not: a file that cannot be
            // converted fails on its own, and the batch goes on.
            found.push_back({fs::path(), path});
        }
    }
    if (found.empty()) {
        plan.usageError = "nothing to convert: no TIFF files among the inputs";
        return plan;
    }

    const fs::path outputPath = linkcore::pathFromUtf8(choice.outputPath);
    std::error_code error;
    const bool outputIsFile = !choice.useSuffix && singleFile && !endsInSeparator(choice.outputPath) &&
                              !fs::is_directory(outputPath, error);
    for (const FoundFile& file : found) {
        const fs::path input = file.folder.empty() ? file.relative : file.folder / file.relative;
        fs::path output;
        if (choice.useSuffix) {
            output = withSuffix(input, choice.suffix);
        } else if (outputIsFile) {
            output = outputPath;
        } else {
            output = outputPath / (file.folder.empty() ? input.filename() : file.relative);
        }
        plan.files.push_back({input.u8string(), output.u8string(), std::string()});
    }

    // Two inputs for one output would leave only the last one's pixels, and
    // which one that is would depend on timing: refused before anything runs.
    std::map<std::string, std::size_t> outputs;
    std::set<std::string> inputKeys;
    for (std::size_t i = 0; i < plan.files.size(); ++i) {
        inputKeys.insert(comparisonKey(plan.files[i].input));
        const auto placed = outputs.emplace(comparisonKey(plan.files[i].output), i);
        if (!placed.second) {
            const PlannedFile& first = plan.files[placed.first->second];
            plan.usageError = first.input + " and " + plan.files[i].input + " would both be written to " +
                              plan.files[i].output;
            return plan;
        }
    }
    // An output that is another input of the run would replace that input
    // (an output naming its own input is refused when its turn comes, as
    // every program refuses it).
    for (PlannedFile& file : plan.files) {
        const std::string output = comparisonKey(file.output);
        if (output != comparisonKey(file.input) && inputKeys.count(output) != 0) {
            file.refusal = "names another input image of the run; choose another output path";
        }
    }
    return plan;
}

}  // namespace linkconvert
