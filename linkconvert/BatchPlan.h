// The batch plan: which files a command line names (files as given, the TIFF
// files of folders, sorted), where each one's output goes, and whether two
// of them would end up in one output, which refuses the whole run before
// anything is written. What the command itself writes is never one of its
// inputs, so that running it again is safe: a name ending in the suffix is
// skipped as an output, and the output folder is not walked for inputs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "TiffInput.h"

namespace linkconvert {

// Where outputs go: into `outputPath` (a file for a single input file, else a
// folder), or beside each input with `suffix` before its extension.
struct OutputChoice {
    bool useSuffix = false;
    std::string outputPath;
    std::string suffix;
};

struct PlannedFile {
    std::string input;   // UTF-8, as found
    std::string output;  // UTF-8, the final name; empty for a skipped output
    // Why this file's output must not be written (it names another input);
    // empty when it may.
    std::string refusal;
    // Why this file is not converted at all: it is an output of this command
    // (of an earlier run of it). Empty for an input to convert.
    std::string skipped;
    // The input's page sizes, once readPageSizes has read them; its job
    // takes them over.
    std::optional<linktiff::PageSizes> pageSizes;
};

struct BatchPlan {
    // In the order of the command line, the skipped outputs among them.
    std::vector<PlannedFile> files;
    // Why the run is refused as a usage error; empty when it may go on.
    std::string usageError;
};

BatchPlan planBatch(const std::vector<std::string>& inputs, bool recursive, const OutputChoice& choice);

// Reads the page sizes of every input to convert (not of the skipped
// outputs), for what needs the batch's pixels before it starts. A first look,
// before the batch: what libtiff says about the inputs is said again when
// each is converted.
void readPageSizes(BatchPlan& plan);

// The text two paths share when they name one place: absolute and normal,
// case-folded on Windows, whose file systems ignore case.
std::string comparisonKey(const std::string& path);

}  // namespace linkconvert
