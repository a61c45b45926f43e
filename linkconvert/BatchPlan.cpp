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

// The folder the outputs go into, when there is one and it exists already:
// whatever lies in it was written by this command (or will be), so it is
// never taken for an input. Folders are compared as files, so that any
// spelling of the output folder is recognised.
class OutputFolder {
public:
    OutputFolder(const fs::path& folder, bool used) : folder_(folder) {
        std::error_code error;
        exists_ = used && fs::is_directory(folder_, error);
    }

    bool is(const fs::path& folder) const {
        std::error_code error;
        return exists_ && fs::equivalent(folder, folder_, error) && !error;
    }

    // Whether `folder` is the output folder or lies below it. Each folder is
    // judged once, as the inputs named on a command line mostly share theirs.
    bool holds(const fs::path& folder) {
        if (!exists_) {
            return false;
        }
        std::error_code error;
        fs::path absolute = fs::absolute(folder, error);
        if (error) {
            absolute = folder;
        }
        return holdsAbsolute(absolute.lexically_normal());
    }

private:
    bool holdsAbsolute(const fs::path& folder) {
        const auto known = judged_.find(folder.native());
        if (known != judged_.end()) {
            return known->second;
        }
        const bool held = is(folder) || (folder.has_relative_path() && folder.parent_path() != folder &&
                                         holdsAbsolute(folder.parent_path()));
        judged_.emplace(folder.native(), held);
        return held;
    }

    fs::path folder_;
    bool exists_ = false;
    std::map<fs::path::string_type, bool> judged_;
};

// The TIFF files of `folder` (and of its subfolders when `recursive`, less
// the output folder's subtree), sorted by their path below it. False, with
// `error` set, when the folder cannot be listed.
bool listFolder(const fs::path& folder, bool recursive, const OutputFolder& outputFolder,
                std::vector<FoundFile>& found, std::string& error) {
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
            std::error_code ignored;
            if (it->is_directory(ignored) && outputFolder.is(it->path())) {
                it.disable_recursion_pending();
                continue;
            }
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

// A name as the platform compares names: case-folded on Windows, whose file
// systems ignore case.
std::string comparableName(const fs::path& path) {
#ifdef _WIN32
    std::wstring text = path.generic_wstring();
    std::transform(text.begin(), text.end(), text.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))); });
    return fs::path(text).u8string();
#else
    return path.generic_u8string();
#endif
}

// Whether `input` is named as this command names its outputs: `suffix` at the
// end of its name before the extension. An empty suffix marks nothing (the
// output would be the input itself, which is refused on its own).
bool endsInSuffix(const fs::path& input, const std::string& suffix) {
    if (suffix.empty()) {
        return false;
    }
    const std::string stem = comparableName(input.filename().stem());
    const std::string end = comparableName(linkcore::pathFromUtf8(suffix));
    return stem.size() >= end.size() && stem.compare(stem.size() - end.size(), end.size(), end) == 0;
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
    return comparableName(absolute);
}

BatchPlan planBatch(const std::vector<std::string>& inputs, bool recursive, const OutputChoice& choice) {
    BatchPlan plan;
    std::error_code error;
    const bool singleFile = inputs.size() == 1 && !fs::is_directory(linkcore::pathFromUtf8(inputs.front()), error);
    const fs::path outputPath = linkcore::pathFromUtf8(choice.outputPath);
    const bool outputIsFile = !choice.useSuffix && singleFile && !endsInSeparator(choice.outputPath) &&
                              !fs::is_directory(outputPath, error);
    OutputFolder outputFolder(outputPath, !choice.useSuffix && !outputIsFile);

    // Each input with the place its output is named from: its file name, or
    // its path below the folder it was found in.
    std::vector<FoundFile> found;
    std::string folderLeftOut;
    for (const std::string& input : inputs) {
        const fs::path path = linkcore::pathFromUtf8(input);
        if (fs::is_directory(path, error)) {
            // Named or reached by a walk, the output folder gives no inputs.
            if (outputFolder.holds(path)) {
                folderLeftOut = input;
                continue;
            }
            if (!listFolder(path, recursive, outputFolder, found, plan.usageError)) {
                return plan;
            }
        } else {
            // Taken as given, TIFF name or not: a file that cannot be
            // converted fails on its own, and the batch goes on.
            found.push_back({fs::path(), path});
        }
    }
    if (found.empty()) {
        plan.usageError = folderLeftOut.empty()
                              ? "nothing to convert: no TIFF files among the inputs"
                              : "nothing to convert: " + folderLeftOut + " is the output folder or lies in it";
        return plan;
    }

    for (const FoundFile& file : found) {
        const fs::path input = file.folder.empty() ? file.relative : file.folder / file.relative;
        PlannedFile planned;
        planned.input = input.u8string();
        if (choice.useSuffix && endsInSuffix(input, choice.suffix)) {
            planned.skipped = "an output of this command: its name ends in " + choice.suffix;
        } else if (file.folder.empty() && outputFolder.holds(input.parent_path().empty() ? fs::path(".")
                                                                                           : input.parent_path())) {
            planned.skipped = "an output of this command: it is in the output folder";
        } else if (choice.useSuffix) {
            planned.output = withSuffix(input, choice.suffix).u8string();
        } else if (outputIsFile) {
            planned.output = outputPath.u8string();
        } else {
            planned.output = (outputPath / (file.folder.empty() ? input.filename() : file.relative)).u8string();
        }
        plan.files.push_back(planned);
    }

    // Two inputs for one output would leave only the last one's pixels, and
    // which one that is would depend on timing: refused before anything runs.
    std::map<std::string, std::size_t> outputs;
    std::set<std::string> inputKeys;
    for (std::size_t i = 0; i < plan.files.size(); ++i) {
        if (!plan.files[i].skipped.empty()) {
            continue;
        }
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
        if (!file.skipped.empty()) {
            continue;
        }
        const std::string output = comparisonKey(file.output);
        if (output != comparisonKey(file.input) && inputKeys.count(output) != 0) {
            file.refusal = "names another input image of the run; choose another output path";
        }
    }
    return plan;
}

void readPageSizes(BatchPlan& plan) {
    for (PlannedFile& file : plan.files) {
        if (file.skipped.empty()) {
            file.pageSizes = linktiff::readPageSizes(
                file.input, linktiff::TiffMessageTarget{&linktiff::TiffMessages::dropped(), file.input});
        }
    }
}

}  // namespace linkconvert
