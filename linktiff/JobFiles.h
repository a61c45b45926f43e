// Where a conversion job reads its input and its link and writes its output.
// The programs' jobs use the files their paths name (systemJobFiles()); a
// caller that holds an image in memory gives the job MemoryJobFiles instead,
// and the job then touches no file at all: its paths only name the image,
// the link and the output in messages. Either way the job reads and writes
// through libtiff's client procedures alike, so the bytes are the same.
#pragma once

#include <tiffio.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "InputFile.h"
#include "OutputFile.h"
#include "ProfileBytes.h"
#include "TiffMessages.h"

namespace linktiff {

class JobFiles {
public:
    virtual ~JobFiles() = default;

    // Opens the input into `file`, which libtiff then reads; false when it
    // cannot be opened (file.failure() says why).
    virtual bool openInput(const std::string& path, InputFile& file) = 0;
    // The link's bytes, named by `path`.
    virtual linkcore::ProfileBytes readLink(const std::string& path) = 0;
    // Why the output must not be written where it is named (it is the input
    // or the link), in words; empty when it may.
    virtual std::string outputClash(const std::string& output, const std::string& input,
                                    const std::string& link) = 0;
    // The output, created or emptied, to be written and read back; not open
    // when it could not be created (its error() says why). With
    // `writeBackEarly`, a file is handed to the disk as it grows (see
    // OutputFile::create).
    virtual std::unique_ptr<OutputBytes> createOutput(const std::string& path, bool writeBackEarly) = 0;
};

// The files the paths name. Shared by any number of jobs at once.
JobFiles& systemJobFiles();

// An input, links and an output in memory, for one job at a time: the input
// is read from bytes the caller keeps, whatever its path; each link is found
// by its path among those given; the output, whatever its path, is written
// into output().
class MemoryJobFiles final : public JobFiles {
public:
    // The input's bytes, which must outlive the jobs that read them.
    void setInput(const std::uint8_t* data, std::size_t size) {
        input_ = data;
        inputSize_ = size;
    }
    void addLink(const std::string& path, std::vector<std::uint8_t> bytes) { links_[path] = std::move(bytes); }
    // The output as the last job left it.
    const std::vector<std::uint8_t>& output() const { return output_; }

    bool openInput(const std::string& path, InputFile& file) override;
    linkcore::ProfileBytes readLink(const std::string& path) override;
    std::string outputClash(const std::string&, const std::string&, const std::string&) override { return ""; }
    std::unique_ptr<OutputBytes> createOutput(const std::string& path, bool writeBackEarly) override;

private:
    const std::uint8_t* input_ = nullptr;
    std::size_t inputSize_ = 0;
    std::map<std::string, std::vector<std::uint8_t>> links_;
    std::vector<std::uint8_t> output_;
};

}  // namespace linktiff
