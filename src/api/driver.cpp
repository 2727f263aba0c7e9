// vyko_Decode: one complete recognition over the described image.
//
// The caller's pixels are wrapped, cut to the region of interest and turned
// into a private 8-bit grey working image; the linear passes (scanlines, the
// -90 degree rotation, the omnidirectional locator) and then the stacked and
// matrix entries run on it; the results are delivered through the callback.
#include "api/driver.h"

#include <cstring>

#include "core/deadline.h"
#include "core/memory.h"
#include "core/results.h"
#include "api/symbol_sink.h"
#include "linear/omni/omni_locator.h"
#include "linear/scan_engine.h"
#include "matrix/datamatrix/dm_entry.h"
#include "matrix/qr/qr_entry.h"
#include "pdf417/pdf417_entry.h"

namespace vyko {
namespace {

constexpr int32_t HOST_PIXEL_BITONAL = VYKO_PIXEL_BITONAL;

// The settings slot of each matrix dispatch slot; the slots are tried from
// the highest down.
constexpr int MATRIX_SETTINGS_SLOTS[] = {SLOT_QR, SLOT_DATAMATRIX, SLOT_PDF417};
constexpr int MATRIX_SLOT_PDF417 = 2;

DecodePasses gPasses = {scanNextLinearSymbol, runOmnidirectional, {qrEntry, dataMatrixEntry, pdf417Entry}};

bool isHardFailure(StatusCode status) { return status >= STATUS_BAD_HANDLE && status <= STATUS_BAD_VALUE; }

bool descriptionUsable(const ImageDescription &image) {
    if (image.height <= 0 || image.width <= 0 || image.stride <= 0 || image.pixelFormat < 0 ||
        image.pixels == nullptr)
        return false;
    // A stride shorter than a row would make the last rows run past the
    // host's buffer; packed bitonal rows have their own pitch.
    bool packed = image.pixelFormat == HOST_PIXEL_BITONAL && (image.inputFlags & VYKO_INPUT_PACKED_BITONAL);
    int64_t bytesPerPixel = (image.pixelFormat == PIXEL_RGB || image.pixelFormat == PIXEL_BGR) ? 3 : 1;
    return packed || int64_t{image.stride} >= bytesPerPixel * image.width;
}

// The grey working image: green channel of RGB and BGR, a copy otherwise.
bool makeWorkingImage(const ImageBuffer *source, ImageHolder &working) {
    if (working.create() != STATUS_OK) return false;
    if (source->pixelFormat == PIXEL_RGB || source->pixelFormat == PIXEL_BGR)
        return imageExtractChannel(source, 1, working.get()) == STATUS_OK;
    return imageCopy(source, working.get()) == STATUS_OK;
}

// The rotated scan image over a 64-byte aligned buffer whose rows are the
// working height rounded up to 64 bytes, 64 more when that is a multiple of
// 128 (so that successive rows do not fall on the same cache sets).
struct RotatedScan {
    HeapArray<uint8_t> buffer;
    ImageHolder image;
};

StatusCode createRotatedScan(const ImageBuffer *working, RotatedScan &rotated) {
    int64_t pitch = (int64_t{working->height} + 63) & ~int64_t{63};
    if (pitch % 128 == 0) pitch += 64;
    if (!rotated.buffer.allocate(static_cast<std::size_t>(pitch * working->width + 64))) return STATUS_NO_MEMORY;
    if (rotated.image.create() != STATUS_OK) return STATUS_NO_MEMORY;
    auto address = reinterpret_cast<uintptr_t>(rotated.buffer.data);
    auto *aligned = reinterpret_cast<uint8_t *>((address + 63) & ~uintptr_t{63});
    imageWrap(rotated.image.get(), working->height, working->width, PIXEL_GREY, SAMPLE_U8,
              static_cast<int32_t>(pitch), aligned);
    return STATUS_OK;
}

// Describes an image for the line scanners in `description`, which keeps
// what else it says (the caller's settings, what the scans found out about
// the decode's image); STATUS_NULL_POINTER without an image,
// STATUS_BAD_VALUE for an empty one.
StatusCode describeScan(ImageDescription &description, const ImageBuffer *image) {
    if (image == nullptr) return STATUS_NULL_POINTER;
    if (image->width <= 0 || image->height <= 0) return STATUS_BAD_VALUE;
    describeInto(description, image);
    return STATUS_OK;
}

struct LinearPassState {
    DecoderContext &context;
    ImageBuffer *working;
    // The image being scanned (the working image, or its quarter turn once
    // context.scanRotated is set), described for the passes: where the next
    // scan starts, whether a line showed the image to be two-level.
    ImageDescription scan;
    RotatedScan rotated;
    HeapArray<uint8_t> profile;
};

StatusCode allocateProfile(LinearPassState &pass) {
    if (!pass.profile.allocate(static_cast<std::size_t>(pass.scan.width))) {
        diagnosticsIncrement(DIAG_SCANLINE_BUFFER_FAILURES);
        return STATUS_NO_MEMORY;
    }
    return STATUS_OK;
}

StatusCode switchToRotated(LinearPassState &pass) {
    if (rotateMinus90(pass.rotated.image.get(), pass.working, -90) != STATUS_OK) return STATUS_FAILED;
    StatusCode status = describeScan(pass.scan, pass.rotated.image.get());
    if (status != STATUS_OK) return status;
    pass.context.scanRotated = 1;
    return STATUS_OK;
}

StatusCode switchToUnrotated(LinearPassState &pass) {
    StatusCode status = describeScan(pass.scan, pass.working);
    if (status != STATUS_OK) return status;
    pass.context.scanRotated = 0;
    return allocateProfile(pass);
}

// Publishes the symbol the scanline engine just accepted, the passes'th of
// the decode. The matrix entries, and in rotation mode 2 the locator, later
// search the unrotated working image.
StatusCode publishLinearSymbol(LinearPassState &pass, DecodedSymbol &symbol, int32_t passes) {
    DecoderContext &context = pass.context;
    const bool searchedAgain = context.matrixEnabled || context.rotationMode == VYKO_ROTATION_FALLBACK;
    SymbolFrame frame = scanFrame(context, pass.scan, searchedAgain ? pass.working : nullptr);
    // The last symbol the decode may report: nothing searches after it.
    if (passes >= context.options->maxSymbols) frame.found = {};
    frame.count = false; // the pass loop counts
    return publishSymbol(context, symbol, frame);
}

// The locator's finds are painted out of the unrotated working image only
// for the matrix entries: its own run over that image follows a run over
// the quarter turn only when that one published nothing.
StatusCode runLocatorOnce(LinearPassState &pass) {
    DecoderContext &context = pass.context;
    LinearSinkState sink{context, pass.scan, context.matrixEnabled ? pass.working : nullptr};
    return gPasses.runOmnidirectional(context, pass.scan, linearSink(sink));
}

StatusCode runOmnidirectionalPasses(LinearPassState &pass) {
    DecoderContext &context = pass.context;
    context.omniActive = 1;
    StatusCode status = runLocatorOnce(pass);
    if (status != STATUS_OK && context.rotationMode == VYKO_ROTATION_FALLBACK && context.scanRotated) {
        status = switchToUnrotated(pass);
        if (status == STATUS_OK) status = runLocatorOnce(pass);
    }
    context.omniActive = 0;
    return status;
}

StatusCode runLinearPassLoop(LinearPassState &pass) {
    DecoderContext &context = pass.context;
    StatusCode status = STATUS_FAILED;
    int32_t passes = 0;
    bool rotationPending = context.rotationMode == VYKO_ROTATION_FALLBACK;
    while (passes < context.options->maxSymbols && !decodeTimeUpNow()) {
        DecodedSymbol symbol;
        StatusCode r = gPasses.scanNextLinearSymbol(context, pass.scan, pass.profile.data,
                                                    static_cast<int32_t>(pass.profile.count), symbol);
        if (status == STATUS_FAILED && r > status) status = r;
        if (r == STATUS_OK) {
            passes++;
            if (publishLinearSymbol(pass, symbol, passes) != STATUS_OK) return STATUS_NO_MEMORY;
            continue;
        }
        if (!rotationPending) break;
        rotationPending = false;
        StatusCode rotatedStatus = switchToRotated(pass);
        if (rotatedStatus != STATUS_OK) return rotatedStatus;
        if (allocateProfile(pass) != STATUS_OK) return STATUS_NO_MEMORY;
    }
    context.resultCount = passes;
    if (passes < context.options->maxSymbols && !decodeTimeUpNow()) status = runOmnidirectionalPasses(pass);
    return status;
}

} // namespace

DecodePasses &decodePasses() { return gPasses; }

void describeInto(ImageDescription &description, const ImageBuffer *image) {
    description.width = image->width;
    description.height = image->height;
    description.stride = image->rowBytes;
    description.pixels = image->pixels;
    description.scanRow = 0;
    description.gridWidth = 2 * image->width;
    description.gridHeight = 2 * image->height;
    // An empty image has no grid to scale.
    description.gridScaleX =
        image->width > 0 ? static_cast<int32_t>((int64_t{image->width} * 4096) / description.gridWidth) : 0;
    description.gridScaleY =
        image->height > 0 ? static_cast<int32_t>((int64_t{image->height} * 4096) / description.gridHeight) : 0;
}

StatusCode runLinearPasses(DecoderContext &context, ImageBuffer *workingImage, const ImageDescription &described) {
    context.omniActive = 0;
    if (workingImage == nullptr) return STATUS_NULL_POINTER;
    LinearPassState pass{context, workingImage, described, {}, {}};
    if (StatusCode status = describeScan(pass.scan, workingImage); status != STATUS_OK) return status;
    if (context.rotationMode == VYKO_ROTATION_ONLY || context.rotationMode == VYKO_ROTATION_FALLBACK) {
        if (createRotatedScan(workingImage, pass.rotated) != STATUS_OK) return STATUS_NO_MEMORY;
    }
    if (context.rotationMode == VYKO_ROTATION_ONLY) {
        StatusCode status = switchToRotated(pass);
        if (status != STATUS_OK) return status;
    }
    if (allocateProfile(pass) != STATUS_OK) return STATUS_NO_MEMORY;
    StatusCode status = runLinearPassLoop(pass);
    return context.resultCount > 0 ? STATUS_OK : status;
}

StatusCode runMatrixDispatch(DecoderContext &context, ImageBuffer *workingImage, const ImageDescription &described) {
    if (workingImage == nullptr) return STATUS_NULL_POINTER;
    if (context.matrixEnableCount == 0) return STATUS_BAD_VALUE;
    // Every enabled entry runs while room is left: a page may carry several
    // families. The PDF417 entry runs even when the scanlines searched for
    // PDF417, which sees only symbols lying across its lines; what that
    // search found is painted out and not found twice.
    StatusCode status = STATUS_FAILED;
    bool published = false;
    SymbolCorners earlier[MAX_SYMBOLS_PER_DECODE];
    for (int slot = MATRIX_SLOT_PDF417; slot >= 0; --slot) {
        if (!symbologyEnabled(context, MATRIX_SETTINGS_SLOTS[slot]) ||
            context.resultCount >= context.options->maxSymbols)
            continue;
        if (decodeTimeUpNow()) break;
        const MatrixPass pass{workingImage, earlier, publishedCorners(context, earlier, MAX_SYMBOLS_PER_DECODE),
                              &described};
        SymbolList found;
        found.room = context.options->maxSymbols - context.resultCount;
        StatusCode entryStatus = gPasses.matrixEntries[slot](context, pass, found);
        // What an entry found before it stopped is published; its status
        // says whether the decode succeeds.
        int32_t appended = 0;
        const StatusCode publication =
            publishSymbols(context, found, workingImageFrame(workingImage->height), &appended);
        if (publication == STATUS_NO_MEMORY && appended == 0) entryStatus = STATUS_NO_MEMORY;
        if (entryStatus == STATUS_OK)
            published = true;
        else
            status = strongerStatus(status, entryStatus);
    }
    return published ? STATUS_OK : status;
}

namespace {

// Everything one decode owns, released on every way out.
struct DecodeImages {
    HeapArray<uint8_t> unpacked;
    ImageHolder wrapped;
    ImageHolder window;
    ImageHolder working;
    // The caller's description with the working image's geometry: what the
    // passes start from (each pass keeps its own copy).
    ImageDescription described;
};

// Steps up to the grey working image and its description. The caller's
// description is only read.
bool prepareWorkingImage(const DecoderContext &context, DecodeImages &images) {
    const ImageDescription &host = *context.image;
    int32_t stride = host.stride;
    uint8_t *pixels = host.pixels;
    if (host.pixelFormat == HOST_PIXEL_BITONAL && (host.inputFlags & VYKO_INPUT_PACKED_BITONAL)) {
        if (!unpackBitonal(host.pixels, host.width, host.height, images.unpacked, stride)) return false;
        pixels = images.unpacked.data;
    }
    int32_t format = (host.pixelFormat == PIXEL_RGB || host.pixelFormat == PIXEL_BGR) ? host.pixelFormat : PIXEL_GREY;
    if (images.wrapped.create() != STATUS_OK) return false;
    if (imageWrap(images.wrapped.get(), host.width, host.height, format, SAMPLE_U8, stride, pixels) != STATUS_OK)
        return false;
    const ImageBuffer *source = images.wrapped.get();
    if (context.roiActive) {
        const RegionOfInterest &roi = *context.roi;
        if (imageCreateSubImage(&images.window.image, roi.x, roi.y, roi.width, roi.height, source) != STATUS_OK)
            return false;
        source = images.window.get();
    }
    if (!makeWorkingImage(source, images.working)) return false;
    images.described = host;
    images.described.bitonal = host.pixelFormat == HOST_PIXEL_BITONAL ? 1 : 0;
    return describeScan(images.described, images.working.get()) == STATUS_OK;
}

StatusCode runPasses(DecoderContext &context, DecodeImages &images) {
    ImageBuffer *working = images.working.get();
    StatusCode linearStatus = STATUS_FAILED;
    StatusCode matrixStatus = STATUS_FAILED;
    if (context.linearEnabled) linearStatus = runLinearPasses(context, working, images.described);
    if (!isHardFailure(linearStatus) && !decodeTimeUpNow()) {
        context.scanRotated = 0;
        if (context.matrixEnabled && context.resultCount < context.options->maxSymbols)
            matrixStatus = runMatrixDispatch(context, working, images.described);
    }
    if (linearStatus == STATUS_OK || matrixStatus == STATUS_OK) return STATUS_OK;
    return strongerStatus(linearStatus, matrixStatus);
}

} // namespace

StatusCode decodeImage(DecoderContext &context, uintptr_t callbackArg) {
    context.callbackArg = callbackArg;
    const ImageDescription &description = *context.image;
    if (!descriptionUsable(description)) {
        resultListClear(context);
        return STATUS_FAILED;
    }
    installOwnDiagnosticsBlockIfNone();
    DecodeDeadline deadline = deadlineAfter(context.options->deadlineMs);
    const bool cut = context.roiActive && context.roi != nullptr;
    DecodeBudget budget = budgetForPixels(cut ? int64_t{context.roi->width} * context.roi->height
                                              : int64_t{description.width} * description.height);
    DeadlineScope deadlineScope(&deadline, &budget);
    StatusCode status = STATUS_FAILED;
    {
        DecodeImages images;
        bool ready = prepareWorkingImage(context, images);
        context.resultCount = 0;
        context.resultNodeCount = 0;
        if (ready) status = runPasses(context, images);
        context.scanRotated = 0;
        context.omniActive = 0;
    }
    if (deadline.expired) {
        // What was published goes out.
        resultListDeliver(context);
        status = STATUS_TIMED_OUT;
    } else if (status == STATUS_OK) {
        status = resultListDeliver(context);
    } else {
        resultListClear(context);
    }
    return status;
}

} // namespace vyko
