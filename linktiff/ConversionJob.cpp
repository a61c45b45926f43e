#include "ConversionJob.h"

#include <tiffio.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <memory>

#include "FileIdentity.h"
#include "ImageConversion.h"
#include "LinkHeader.h"
#include "LinkTransform.h"
#include "LoadedLink.h"
#include "ProfileBytes.h"
#include "TiffInput.h"
#include "TiffOutput.h"

namespace linktiff {

namespace {

void ignoreWarning(const char*, const char*, va_list) {}

// Silences the library's warnings for the run when asked to and puts the
// previous handler back afterwards, so that a caller in the same process
// keeps its own. Errors stay with the library's handler.
class WarningsSilenced {
public:
    explicit WarningsSilenced(bool silence) : active_(silence) {
        if (active_) {
            previous_ = TIFFSetWarningHandler(ignoreWarning);
        }
    }
    ~WarningsSilenced() {
        if (active_) {
            TIFFSetWarningHandler(previous_);
        }
    }
    WarningsSilenced(const WarningsSilenced&) = delete;
    WarningsSilenced& operator=(const WarningsSilenced&) = delete;

private:
    bool active_;
    TIFFErrorHandler previous_ = nullptr;
};

// One run. The members are declared in the order the run acquires them, so
// that on every path they are released in the reverse order.
class JobRun {
public:
    JobRun(const ConversionJob& job, const LoadedLink* link, linkcore::MessageSink& sink)
        : job_(job), link_(link), sink_(sink) {}

    JobResult run();

private:
    const char* openInput();
    const char* loadTransform();
    const char* openOutput();
    const char* convert();
    const char* complete();

    // The reason, naming `file`, then the identifier.
    const char* refuse(const std::string& file, const std::string& reason, const char* identifier) {
        sink_.reason(file, reason);
        return identifier;
    }

    const ConversionJob& job_;
    const LoadedLink* link_;  // a link loaded beforehand, or none
    linkcore::MessageSink& sink_;
    const OutputPolicy& policy_ = job_.policy;
    const std::string& profilePath_ = link_ != nullptr ? link_->path() : job_.profilePath;

    TiffInput input_;
    std::unique_ptr<RowStore> readRows_;
    std::unique_ptr<linkcore::LinkTransform> ownTransform_;  // when the job loads the link itself
    const linkcore::LinkTransform* transform_ = nullptr;
    linkcore::LinkHeader header_;
    linkcore::SampleFormat outputFormat_ = linkcore::kUnsigned8;
    std::unique_ptr<RowStore> convertedRows_;
    TiffOutput output_;
};

JobResult JobRun::run() {
    const char* failure = openInput();
    if (failure == nullptr) {
        failure = loadTransform();
    }
    if (failure == nullptr) {
        failure = openOutput();
    }
    if (failure == nullptr) {
        failure = convert();
    }
    if (failure == nullptr) {
        failure = complete();
    }
    JobResult result;
    result.converted = failure == nullptr;
    result.identifier = failure;
    if (failure != nullptr) {
        sink_.text(failure);
    }
    return result;
}

const char* JobRun::openInput() {
    if (!input_.open(job_.inputPath.c_str())) {
        return refuse(job_.inputPath, openFailureReason(job_.inputPath.c_str()), "ERR_IMAGE_OPEN_READIMAGE\n");
    }
    const InputRefusal refusal = input_.describe();
    if (refusal != InputRefusal::Accepted) {
        return refuse(job_.inputPath, refusalReason(refusal, input_.description()), "ERR_IMAGE_READ_HEADER\n");
    }
    readRows_ = std::make_unique<RowStore>(input_.rowBytes(), input_.description().height);
    if (!*readRows_ || !input_.reserve()) {
        return refuse(job_.inputPath, "not enough memory to read the image", "ERR_MEM_ALLOCATE_READBUF\n");
    }
    return nullptr;
}

const char* JobRun::loadTransform() {
    const InputDescription& input = input_.description();
    const bool sixteenBit = input.rowFormat().bytesPerSample == 2;
    if (link_ != nullptr) {
        header_ = link_->header();
        transform_ = &link_->transform();
    } else {
        // The profile is read once; its header and its transform come from
        // the same bytes.
        const linkcore::ProfileBytes profile = linkcore::ProfileBytes::readFile(job_.profilePath);
        header_ = linkcore::LinkHeader::of(profile);
        if (!linkcore::checkDeviceLinkClass(job_.profilePath, header_, sink_)) {
            return "ERR_PROFILE_READ\n";
        }
        ownTransform_ = std::make_unique<linkcore::LinkTransform>(sink_);
        ownTransform_->setKernelRequest(job_.kernelRequest);
        if (ownTransform_->load(profile, static_cast<std::int32_t>(input.width)) == 0) {
            return "ERR_PROFILE_READ\n";
        }
        transform_ = ownTransform_.get();
    }
    const std::string mismatch = linkMismatchReason(input, transform_->inputChannels(), header_.inputSpace);
    if (!mismatch.empty()) {
        return refuse(job_.inputPath, mismatch, "ERR_MAIN_MISMATCH_LUTCOLOR\n");
    }
    // A fixed output format takes only its own channel count; any other would
    // leave its rows short or overrun them.
    const int outputs = transform_->outputChannels();
    if (policy_.requiredChannels != 0 && outputs != policy_.requiredChannels) {
        return refuse(profilePath_,
                      "the link puts out " + std::to_string(outputs) + " channels; " + policy_.requiredChannelsNote,
                      "ERR_MAIN_MISMATCH_LUTCOLOR\n");
    }
    const bool sixteenBitReady = sixteenBit && (link_ != nullptr ? link_->sixteenBitReady()
                                                                  : ownTransform_->prepareSixteenBitInput());
    if (sixteenBit && !sixteenBitReady) {
        return refuse(profilePath_, "not enough memory for the link's 16-bit input tables", "ERR_PROFILE_READ\n");
    }
    outputFormat_ = sixteenBit && policy_.sixteenBitOutputForSixteenBitInput ? linkcore::kUnsigned16
                                                                                                   : linkcore::kUnsigned8;
    convertedRows_ = std::make_unique<RowStore>(
        std::uint64_t{input.width} * static_cast<std::uint64_t>(outputs) * outputFormat_.bytesPerSample, input.height);
    if (!*convertedRows_) {
        return refuse(job_.inputPath, "not enough memory for the converted rows", "ERR_MEM_ALLOCATE_WRITEBUF\n");
    }
    return nullptr;
}

const char* JobRun::openOutput() {
    // Opening for writing truncates: never do that to one of the run's inputs.
    const std::string clash = programsupport::outputClash(job_.outputPath, job_.inputPath, profilePath_);
    if (!clash.empty()) {
        return refuse(job_.outputPath, clash, "ERR_IMAGE_OPEN_WRITEIMAGE\n");
    }
    // A policy no output can follow leaves no file behind.
    const std::string unwritable = unwritableChoicesReason(policy_.tags);
    if (!unwritable.empty()) {
        return refuse(job_.outputPath, unwritable, "ERR_IMAGE_WRITE_HEADER\n");
    }
    const InputDescription& input = input_.description();
    OutputShape shape;
    shape.width = input.width;
    shape.height = input.height;
    shape.channels = transform_->outputChannels();
    shape.bitsPerSample = outputFormat_.bitsPerSample();
    shape.orientation = input.orientation;
    if (!output_.create(job_.outputPath, writesBigTiff(policy_.tags, shape))) {
        const int error = errno;
        return refuse(job_.outputPath, cannotCreateReason(error), "ERR_IMAGE_OPEN_WRITEIMAGE\n");
    }
    if (!output_.writeTags(policy_.tags, shape)) {
        const std::string channels = unwritableChannelsReason(shape.channels);
        return refuse(job_.outputPath, channels.empty() ? "the output's header cannot be written" : channels,
                      "ERR_IMAGE_WRITE_HEADER\n");
    }
    // The converted rows are the output's scanlines as they are.
    if (output_.scanlineBytes() != convertedRows_->rowBytes()) {
        return refuse(job_.outputPath, "the output's header cannot be written", "ERR_IMAGE_WRITE_HEADER\n");
    }
    return nullptr;
}

const char* JobRun::convert() {
    ConversionEnds ends;
    ends.input = input_.description().rowFormat();
    ends.output = outputFormat_;
    // A row that cannot be read would leave stale pixels in the output: it
    // ends the run.
    ends.readRow = [this](std::uint8_t* row) { return input_.readRow(row); };
    const int channels = transform_->outputChannels();
    const std::uint32_t width = input_.description().width;
    const std::uint16_t bits = outputFormat_.bitsPerSample();
    if (policy_.invertSamplesAfterFourth && channels > 4) {
        ends.toStoredForm = [channels, width, bits](std::uint8_t* rows, std::size_t rowCount) {
            invertSamplesAfterFourth(rows, std::size_t{width} * rowCount, channels, bits);
        };
    }
    ends.writeStrip = [this](std::uint32_t strip, const std::uint8_t* data, std::size_t size) {
        return output_.writeStrip(strip, data, size);
    };
    std::uint32_t nextLine = 0;
    ends.writeLine = [this, &nextLine](std::uint8_t* row) { return output_.writeScanline(row, nextLine++); };
    if (policy_.progress) {
        ends.progress = [this](std::uint32_t row, std::uint32_t height) {
            sink_.text(linkcore::formatted("Processing %5dline/[%5d]line.\r", static_cast<int>(row),
                                           static_cast<int>(height)));
        };
    }
    const ConversionResult result =
        convertImage(*transform_, output_.stripFormat(), *readRows_, *convertedRows_, ends, job_.threads);
    return reportFailure(result, job_.inputPath, job_.outputPath, sink_);
}

const char* JobRun::complete() {
    const std::uint32_t otherPages = input_.otherPages();
    input_.close();
    // Closing cannot report a failure, and the last strip and the directory
    // are written only then: a full disk would otherwise end as a success.
    if (!output_.flush()) {
        return reportFailure(ConversionResult::WriteFailed, job_.inputPath, job_.outputPath, sink_);
    }
    output_.close();
    reportOtherPages(job_.inputPath, otherPages, sink_);
    return nullptr;
}

}  // namespace

JobResult runConversionJob(const ConversionJob& job, linkcore::MessageSink& sink) {
    const WarningsSilenced silenced(job.policy.silenceLibraryWarnings);
    JobRun run(job, nullptr, sink);
    return run.run();
}

JobResult runConversionJob(const ConversionJob& job, const LoadedLink& link, linkcore::MessageSink& sink) {
    const WarningsSilenced silenced(job.policy.silenceLibraryWarnings);
    JobRun run(job, &link, sink);
    return run.run();
}

}  // namespace linktiff
