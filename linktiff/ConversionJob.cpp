#include "ConversionJob.h"

#include <tiffio.h>

#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <new>
#include <optional>

#include "ExtraChannels.h"
#include "ImageConversion.h"
#include "JobFiles.h"
#include "LinkTransform.h"
#include "LinkChooser.h"
#include "LoadedLink.h"
#include "ProfileBytes.h"
#include "ProfileRecord.h"
#include "TiffInput.h"
#include "TiffMessages.h"
#include "TiffOutput.h"

namespace linktiff {

namespace {

// The engine counts extra samples as the TIFF tag does.
static_assert(linkcore::kUnspecifiedExtra == EXTRASAMPLE_UNSPECIFIED &&
                  linkcore::kAssociatedAlpha == EXTRASAMPLE_ASSOCALPHA &&
                  linkcore::kUnassociatedAlpha == EXTRASAMPLE_UNASSALPHA,
              "extra sample kinds are TIFF's");

// One run. The members are declared in the order the run acquires them, so
// that on every path they are released in the reverse order.
class JobRun {
public:
    JobRun(const ConversionJob& job, const LoadedLink* link, linkcore::MessageSink& sink)
        : job_(job), link_(link), sink_(sink, libraryMessages_) {}
    JobRun(const JobRun&) = delete;
    JobRun& operator=(const JobRun&) = delete;

    // The link is chosen per file, once the first page is described.
    void chooseLinkWith(const LinkChooser& chooser) { chooser_ = &chooser; }

    JobResult run();

private:
    // A step returns the identifier of its failure, or nullptr; a step may
    // also stop the run (stopped_).
    using Step = const char* (JobRun::*)();
    // Takes the steps in order, up to the first that fails or stops the run.
    const char* take(std::initializer_list<Step> steps);

    // For the file: its input, the link, its output; for each page its
    // description, its fit with the link, its tags and its pixels; then the
    // pages after the first, each started in the input and the output and
    // taken through the same steps; then the file completed.
    const char* openInput();
    const char* describePage();
    const char* loadLink();
    const char* checkPage();
    const char* openOutput();
    const char* writePageTags();
    const char* convert();
    const char* convertOtherPages();
    const char* startPage();
    const char* complete();
    // What the page and the link dictate of the page's output directory.
    OutputShape pageShape() const;
    // The most bytes the output could take as a classic TIFF: every page at
    // its worst case, with the metadata and profile each carries.
    std::uint64_t outputBound(const OutputShape& firstPage);

    // The reason, naming `file`, then the identifier.
    const char* refuse(const std::string& file, const std::string& reason, const char* identifier) {
        sink_.reason(file, reason);
        return identifier;
    }

    // The caller's sink, with every reason and notice naming the page while
    // a file of several pages converts. libtiff's messages, which may come on
    // any thread, reach it here on the job's thread, before whatever the job
    // says next.
    class PageReasons : public linkcore::MessageSink {
    public:
        PageReasons(linkcore::MessageSink& sink, TiffMessages& library) : sink_(sink), library_(library) {}
        void text(const std::string& text) override {
            catchUp();
            sink_.text(text);
        }
        void reason(const std::string& file, const std::string& reason) override {
            catchUp();
            sink_.reason(file, page_ + reason);
        }
        void notice(const std::string& file, const std::string& notice) override {
            catchUp();
            sink_.notice(file, page_ + notice);
        }
        void warning(const std::string& file, const std::string& warning) override {
            catchUp();
            sink_.warning(file, page_ + warning);
        }
        void detail(const std::string& file, const std::string& text) override { sink_.detail(file, text); }
        void catchUp() { library_.deliver(sink_); }
        void setPage(const std::string& page) { page_ = page; }

    private:
        linkcore::MessageSink& sink_;
        TiffMessages& library_;
        std::string page_;
    };

    const ConversionJob& job_;
    JobFiles& files_ = job_.files != nullptr ? *job_.files : systemJobFiles();
    const LoadedLink* link_;  // a link loaded beforehand, or none
    // libtiff's messages about the job's files; before the files, which
    // report into it until they are closed.
    TiffMessages libraryMessages_{job_.policy.libraryMessages};
    PageReasons sink_;
    const OutputPolicy& policy_ = job_.policy;
    // The link's path (or name) for reasons, once it is known.
    const std::string& profilePath() const { return link_ != nullptr ? link_->path() : job_.profilePath; }
    const LinkChooser* chooser_ = nullptr;  // picks the link per file, when given
    LinkChoice choice_;

    TiffInput input_;
    ImageMetadata metadata_;
    std::unique_ptr<RowStore> readRows_;
    std::unique_ptr<LoadedLink> ownLink_;  // when the job loads the link itself
    const linkcore::LinkTransform* transform_ = nullptr;
    linkcore::SampleFormat outputFormat_ = linkcore::kUnsigned8;
    // The samples the conversion takes: the input's, or its 8-bit samples
    // widened to 16 bits through narrowRow_.
    linkcore::SampleFormat conversionInput_ = linkcore::kUnsigned8;
    OutputTagChoices tags_;  // the policy's, with the page's compression
    bool widen_ = false;
    std::vector<std::uint8_t> narrowRow_;
    linkcore::ExtraChannels extras_;  // none unless carried
    std::unique_ptr<RowStore> convertedRows_;
    TiffOutput output_;
    // The system's error when the output could not be created, written or
    // closed.
    std::error_code outputError_;
    // The file read, as it was opened; kept past its closing.
    std::optional<programsupport::FileIdentity> inputIdentity_;
    // The input's size, kept past its closing.
    bool sizeKnown_ = false;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    bool stopped_ = false;
    // Pages converted into the output: all of the input's, or the first.
    std::uint32_t pages_ = 1;
    std::uint32_t page_ = 0;
    std::uint64_t pixelsBefore_ = 0;  // of the pages before this one
    bool droppedLayerData_ = false;
    bool droppedMakerNote_ = false;
};

const char* JobRun::take(std::initializer_list<Step> steps) {
    for (const Step step : steps) {
        const char* failure = (this->*step)();
        if (failure != nullptr || stopped_) {
            return failure;
        }
    }
    return nullptr;
}

JobResult JobRun::run() {
    const char* failure = take({&JobRun::openInput, &JobRun::describePage, &JobRun::loadLink, &JobRun::checkPage,
                                &JobRun::openOutput, &JobRun::writePageTags, &JobRun::convert,
                                &JobRun::convertOtherPages, &JobRun::complete});
    JobResult result;
    result.converted = failure == nullptr && !stopped_;
    result.stopped = stopped_;
    result.identifier = failure;
    result.sizeKnown = sizeKnown_;
    result.width = width_;
    result.height = height_;
    result.inputIdentity = inputIdentity_;
    result.sourceProfile = choice_.sourceProfile;
    result.linkName = choice_.linkName;
    if (failure != nullptr) {
        result.outputError = outputError_;
        sink_.text(failure);
    }
    // Closed here rather than when the run goes, as they would be then, so
    // that what libtiff says on closing them reaches the sink too.
    output_.close();
    input_.close();
    sink_.catchUp();
    return result;
}

const char* JobRun::openInput() {
    if (!input_.open(job_.inputPath.c_str(), libraryMessages_, files_)) {
        return refuse(job_.inputPath, input_.openFailure(), "ERR_IMAGE_OPEN_READIMAGE\n");
    }
    inputIdentity_ = input_.identity();
    if (policy_.allPages) {
        pages_ = std::max<std::uint32_t>(input_.pageCount(), 1);
        if (pages_ > 1) {
            sink_.setPage("page 1 of " + std::to_string(pages_) + ": ");
        }
    }
    return nullptr;
}

const char* JobRun::describePage() {
    // Before the description, which keeps pointers into the directory that
    // reading the EXIF and GPS directories re-reads.
    if (policy_.carryMetadata || policy_.tags.resolutionSource == OutputTagChoices::Resolution::Input) {
        metadata_ = readImageMetadata(input_.handle(), policy_.carryMetadata);
    }
    droppedLayerData_ = droppedLayerData_ || metadata_.droppedLayerData;
    droppedMakerNote_ = droppedMakerNote_ || metadata_.droppedMakerNote;
    const InputRefusal refusal = input_.describe();
    if (page_ == 0) {
        // The size reported is the first page's.
        sizeKnown_ = refusal != InputRefusal::NoImageSize;
        width_ = input_.description().width;
        height_ = input_.description().height;
    }
    if (refusal != InputRefusal::Accepted) {
        return refuse(job_.inputPath, refusalReason(refusal, input_.description()), "ERR_IMAGE_READ_HEADER\n");
    }
    readRows_ = std::make_unique<RowStore>(input_.rowBytes(), input_.description().height);
    if (!*readRows_ || !input_.reserve()) {
        return refuse(job_.inputPath, "not enough memory to read the image", "ERR_MEM_ALLOCATE_READBUF\n");
    }
    return nullptr;
}

const char* JobRun::loadLink() {
    if (chooser_ != nullptr) {
        choice_ = chooser_->choose(job_.inputPath, input_.description());
        for (const std::string& notice : choice_.notices) {
            sink_.notice(job_.inputPath, notice);
        }
        if (choice_.link == nullptr) {
            return refuse(choice_.file, choice_.reason,
                          choice_.identifier != nullptr ? choice_.identifier : "ERR_PROFILE_READ\n");
        }
        link_ = choice_.link;
    }
    if (link_ == nullptr) {
        LinkLoading loading;
        loading.kernelRequest = job_.kernelRequest;
        loading.pixelsPerLine = static_cast<std::int32_t>(input_.description().width);
        loading.colorantNames = policy_.tags.channelsAsInks;
        loading.record = job_.sourceProfileCheck != SourceProfileCheck::None;
        // Only the page's format is readied, when it is known to fit.
        loading.everyInputFormat = false;
        ownLink_ = std::make_unique<LoadedLink>(sink_);
        if (!ownLink_->load(files_.readLink(job_.profilePath), loading)) {
            return "ERR_PROFILE_READ\n";
        }
        link_ = ownLink_.get();
    }
    transform_ = &link_->transform();
    return nullptr;
}

const char* JobRun::checkPage() {
    const InputDescription& input = input_.description();
    linkcore::SampleFormat inputFormat = input.rowFormat();
    // An 8-bit image written at 16 bits goes through the 16-bit path, so that
    // the output keeps the output curves' 16-bit results.
    widen_ = policy_.sixteenBitOutputForEightBitInput && inputFormat.bytesPerSample == 1;
    if (widen_) {
        inputFormat = linkcore::widenedFormat(inputFormat);
        readRows_ = std::make_unique<RowStore>(input_.rowBytes() * 2, input.height);
        try {
            narrowRow_.assign(static_cast<std::size_t>(input_.rowBytes()), 0);
        } catch (const std::bad_alloc&) {
            readRows_.reset();
        }
        if (!readRows_ || !*readRows_) {
            return refuse(job_.inputPath, "not enough memory to read the image", "ERR_MEM_ALLOCATE_READBUF\n");
        }
    }
    conversionInput_ = inputFormat;
    const bool sixteenBit = inputFormat.bytesPerSample == 2;
    // The page's output keeps the input's compression when asked and it can.
    tags_ = policy_.tags;
    const OutputCodec* inputCodec = outputCodec(input.compression);
    if (tags_.keepInputCompression && inputCodec != nullptr) {
        tags_.compression = input.compression;
        if (!inputCodec->levels.any()) {
            tags_.compressionLevel.reset();
        }
    }
    const std::string mismatch =
        linkMismatchReason(input, transform_->inputChannels(), link_->header().inputSpace, policy_.carryExtraSamples);
    if (!mismatch.empty()) {
        return refuse(job_.inputPath, mismatch, "ERR_MAIN_MISMATCH_LUTCOLOR\n");
    }
    const std::string unusable = embeddedProfileProblem(input);
    if (job_.sourceProfileCheck == SourceProfileCheck::Refuse && !unusable.empty()) {
        return refuse(job_.inputPath, unusable, embeddedProfileIdentifier(input));
    }
    if (job_.sourceProfileCheck == SourceProfileCheck::Warn && !unusable.empty()) {
        sink_.warning(job_.inputPath, unusable + "; it was not held against the link's source");
    }
    if (job_.sourceProfileCheck != SourceProfileCheck::None && input.iccProfileData != nullptr) {
        const std::string differs = linkcore::sourceMismatch(
            link_->record(), linkcore::ProfileBytes::fromMemory(input.iccProfileData, input.iccProfileLength, job_.inputPath));
        if (!differs.empty()) {
            if (job_.sourceProfileCheck == SourceProfileCheck::Refuse) {
                return refuse(job_.inputPath, differs, "ERR_MAIN_MISMATCH_PROFILE\n");
            }
            sink_.warning(job_.inputPath, differs);
        }
    }
    // A fixed output format takes only its own channel count; any other would
    // leave its rows short or overrun them.
    const int outputs = transform_->outputChannels();
    if (policy_.requiredChannels != 0 && outputs != policy_.requiredChannels) {
        return refuse(profilePath(),
                      "the link puts out " + std::to_string(outputs) + " channels; " + policy_.requiredChannelsNote,
                      "ERR_MAIN_MISMATCH_LUTCOLOR\n");
    }
    // A link loaded beforehand was prepared for every format then.
    if (ownLink_ != nullptr) {
        ownLink_->prepareInput(inputFormat);
    }
    outputFormat_ = sixteenBit && policy_.sixteenBitOutputForSixteenBitInput ? linkcore::kUnsigned16
                                                                                                   : linkcore::kUnsigned8;
    if (!transform_->converterFor(inputFormat, outputFormat_)) {
        return refuse(profilePath(),
                      "not enough memory for the link's " + linkcore::inputTablesWords(inputFormat) + "input tables",
                      "ERR_PROFILE_READ\n");
    }
    extras_ = linkcore::ExtraChannels{};
    if (policy_.carryExtraSamples && !input.extraSamples.empty()) {
        extras_.inputColour = transform_->inputChannels();
        extras_.outputColour = outputs;
        extras_.kinds = input.extraSamples;
    }
    const std::uint64_t outputSamples = static_cast<std::uint64_t>(outputs) + extras_.kinds.size();
    convertedRows_ = std::make_unique<RowStore>(
        std::uint64_t{input.width} * outputSamples * outputFormat_.bytesPerSample, input.height);
    if (!*convertedRows_) {
        return refuse(job_.inputPath, "not enough memory for the converted rows", "ERR_MEM_ALLOCATE_WRITEBUF\n");
    }
    return nullptr;
}

const char* JobRun::openOutput() {
    // Opening for writing truncates: never do that to one of the run's inputs.
    const std::string clash = files_.outputClash(job_.outputPath, job_.inputPath, profilePath());
    if (!clash.empty()) {
        return refuse(job_.outputPath, clash, "ERR_IMAGE_OPEN_WRITEIMAGE\n");
    }
    // A policy no output can follow leaves no file behind.
    const std::string unwritable = unwritableChoicesReason(tags_);
    if (!unwritable.empty()) {
        return refuse(job_.outputPath, unwritable, "ERR_IMAGE_WRITE_HEADER\n");
    }
    // The file is made with the first page, as BigTIFF when all its pages
    // could pass the classic format's limit.
    if (!output_.create(job_.outputPath, writesBigTiff(tags_, outputBound(pageShape())), libraryMessages_,
                        policy_.writeBackEarly, files_)) {
        const int error = errno;
        // The file layer's own record, when a call on the file failed;
        // otherwise what the library left (memory, say).
        outputError_ = output_.error();
        if (!outputError_ && error != 0) {
            outputError_ = std::error_code(error, std::generic_category());
        }
        return refuse(job_.outputPath, cannotCreateReason(outputError_ ? outputError_.value() : error),
                      "ERR_IMAGE_OPEN_WRITEIMAGE\n");
    }
    return nullptr;
}

OutputShape JobRun::pageShape() const {
    const InputDescription& input = input_.description();
    OutputShape shape;
    shape.width = input.width;
    shape.height = input.height;
    shape.channels = transform_->outputChannels();
    shape.extraSamples = extras_.kinds;
    shape.bitsPerSample = outputFormat_.bitsPerSample();
    shape.orientation = input.orientation;
    shape.colourSpace = link_->header().outputSpace;
    shape.resolution = metadata_.resolution;
    if (policy_.tags.channelsAsInks) {
        shape.inkNames = link_->outputColorantNames();
    }
    return shape;
}

const char* JobRun::writePageTags() {
    const OutputShape shape = pageShape();
    OutputAdditions additions;
    ImageMetadata carried;
    if (policy_.carryMetadata) {
        OutputColour colour;
        colour.spaceChanged = link_->header().inputSpace != link_->header().outputSpace;
        colour.photometric = photometricFor(shape.channels, shape.colourSpace);
        colour.channels = shape.channels;
        carried = metadataForOutput(metadata_, colour);
        additions.metadata = &carried;
    }
    additions.iccProfile = policy_.embeddedProfile.get();
    if (!output_.writeTags(tags_, shape, additions)) {
        outputError_ = output_.error();
        const std::string channels = unwritableChannelsReason(shape.channels, tags_.channelsAsInks);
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
    ends.input = conversionInput_;
    ends.output = outputFormat_;
    if (extras_.count() != 0) {
        ends.extras = &extras_;
    }
    ends.invertColour = input_.description().whiteIsZero();
    // A row that cannot be read would leave stale pixels in the output: it
    // ends the run.
    if (widen_) {
        const linkcore::SampleFormat narrow = input_.description().rowFormat();
        const std::size_t stride = input_.description().samplesPerPixel;
        const linkcore::LinkLab lab = transform_->lab();
        ends.readRow = [this, narrow, stride, lab](std::uint8_t* row) {
            if (!input_.readRow(narrowRow_.data())) {
                return false;
            }
            linkcore::widenSamples(narrowRow_.data(), row, narrowRow_.size(), stride, narrow, lab);
            return true;
        };
    } else {
        ends.readRow = [this](std::uint8_t* row) { return input_.readRow(row); };
    }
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
    if (policy_.progress || job_.pixelsWritten) {
        ends.progress = [this, width](std::uint32_t row, std::uint32_t height) {
            if (policy_.progress) {
                sink_.text(linkcore::formatted("Processing %5dline/[%5d]line.\r", static_cast<int>(row),
                                               static_cast<int>(height)));
            }
            if (job_.pixelsWritten) {
                job_.pixelsWritten(pixelsBefore_ + std::uint64_t{row} * width);
            }
        };
    }
    ends.stopRequested = job_.stopRequested;
    ends.encoderMessages.messages = &libraryMessages_;
    ends.encoderMessages.file = job_.outputPath;
    const ConversionResult result =
        convertImage(*transform_, output_.stripFormat(), *readRows_, *convertedRows_, ends, job_.threads,
                     job_.threadStarter);
    if (result == ConversionResult::Stopped) {
        // The caller asked for it: nothing to report, and nothing completed.
        stopped_ = true;
        output_.close();
        return nullptr;
    }
    if (result == ConversionResult::WriteFailed) {
        outputError_ = output_.error();
    }
    return reportFailure(result, job_.inputPath, job_.outputPath, sink_);
}

std::uint64_t JobRun::outputBound(const OutputShape& firstPage) {
    std::uint64_t extras = policy_.embeddedProfile ? policy_.embeddedProfile->size() : 0;
    if (policy_.carryMetadata) {
        for (const std::vector<FieldValue>* fields : {&metadata_.fields, &metadata_.exif, &metadata_.gps}) {
            for (const FieldValue& field : *fields) {
                extras += field.bytes.size() + 12;
            }
        }
    }
    if (pages_ <= 1 || tags_.bigTiff != BigTiff::Auto) {
        return classicOutputBound(tags_, firstPage) + extras;
    }
    // The sizes the caller read, unless the input has changed since.
    const PageSizes* given = job_.pageSizes;
    const bool fits = given != nullptr && !given->empty() && given->front().width == firstPage.width &&
                      given->front().height == firstPage.height;
    const PageSizes sizes = fits ? PageSizes() : input_.pageSizes(pages_);
    const PageSizes& pages = fits ? *given : sizes;
    if (pages.empty()) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    // Other pages' metadata is taken to be as large as the first's; a page
    // whose size cannot be read fails when its turn comes.
    std::uint64_t bound = 0;
    for (std::uint32_t page = 0; page < pages_ && page < pages.size(); ++page) {
        OutputShape shape = firstPage;
        if (page > 0) {
            shape.width = pages[page].width;
            shape.height = pages[page].height;
        }
        bound += classicOutputBound(tags_, shape) + extras;
    }
    return bound;
}

const char* JobRun::convertOtherPages() {
    for (page_ = 1; page_ < pages_; ++page_) {
        const char* failure = take({&JobRun::startPage, &JobRun::describePage, &JobRun::checkPage,
                                    &JobRun::writePageTags, &JobRun::convert});
        if (failure != nullptr || stopped_) {
            return failure;
        }
    }
    sink_.setPage("");
    return nullptr;
}

const char* JobRun::startPage() {
    if (job_.stopRequested && job_.stopRequested()) {
        stopped_ = true;
        output_.close();
        return nullptr;
    }
    pixelsBefore_ += std::uint64_t{input_.description().width} * input_.description().height;
    sink_.setPage("page " + std::to_string(page_ + 1) + " of " + std::to_string(pages_) + ": ");
    // The page before is complete in the output; this one starts its own
    // directory there.
    if (!output_.nextPage()) {
        outputError_ = output_.error();
        return reportFailure(ConversionResult::WriteFailed, job_.inputPath, job_.outputPath, sink_);
    }
    if (!input_.selectPage(page_)) {
        return refuse(job_.inputPath, "the page cannot be read (damaged or cut short)", "ERR_IMAGE_READ_HEADER\n");
    }
    return nullptr;
}

const char* JobRun::complete() {
    const std::uint32_t otherPages = input_.otherPages();
    input_.close();
    // libtiff's closing reports no failure, and the last strip and the
    // directory are written only then: a full disk would otherwise end as a
    // success. A file system may report a failed write only on closing.
    if (!output_.flush() || !output_.close()) {
        outputError_ = output_.error();
        return reportFailure(ConversionResult::WriteFailed, job_.inputPath, job_.outputPath, sink_);
    }
    if (!policy_.allPages) {
        reportOtherPages(job_.inputPath, otherPages, sink_);
    }
    if (droppedLayerData_) {
        sink_.notice(job_.inputPath, "its Photoshop layers were left out: they no longer match the converted pixels");
    }
    if (droppedMakerNote_) {
        sink_.notice(job_.inputPath,
                     "its EXIF maker note was left out: its offsets count from its place in the input file");
    }
    return nullptr;
}

}  // namespace

JobResult runConversionJob(const ConversionJob& job, linkcore::MessageSink& sink) {
    JobRun run(job, nullptr, sink);
    return run.run();
}

JobResult runConversionJob(const ConversionJob& job, const LinkChooser& chooser, linkcore::MessageSink& sink) {
    JobRun run(job, nullptr, sink);
    run.chooseLinkWith(chooser);
    return run.run();
}

JobResult runConversionJob(const ConversionJob& job, const LoadedLink& link, linkcore::MessageSink& sink) {
    JobRun run(job, &link, sink);
    return run.run();
}

}  // namespace linktiff
