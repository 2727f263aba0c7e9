/*
 * Sets up a decoder handle for one image, runs the engine on it and copies the symbols it finds
 * into plain structs. checkSettings and decodeImage each create their own handle and send it
 * through configureHandle; decodeImage then calls vyko_Decode, which hands each result to
 * collectSymbol while it runs. The collector on decodeImage's stack links the two, reached through
 * the callback argument. Refusals and read failures travel back as a false return with a message
 * in `error`. Configuration must come before decoding, because the image, the callback and the
 * options are all properties of the handle.
 */
#include "decode_session.h"

#include <chrono>
#include <cstdio>
#include <new>

#include "text.h"

namespace vyko {

namespace {

// No symbol carries more data than this; a larger length is a fault.
constexpr int32_t SESSION_MAX_DATA_LENGTH = 1 << 24;

struct StatusNameEntry {
    vyko_status status;
    const char *name;
};

// statusName searches this table; a status with no entry here is shown as a hex number instead.
constexpr StatusNameEntry SESSION_STATUS_NAMES[] = {
    {VYKO_STATUS_OK, "STATUS_OK"},
    {VYKO_STATUS_FAILED, "STATUS_FAILED"},
    {VYKO_STATUS_BAD_HANDLE, "STATUS_BAD_HANDLE"},
    {VYKO_STATUS_NO_MEMORY, "STATUS_NO_MEMORY"},
    {VYKO_STATUS_OUT_OF_RANGE, "STATUS_OUT_OF_RANGE"},
    {VYKO_STATUS_NULL_POINTER, "STATUS_NULL_POINTER"},
    {VYKO_STATUS_UNKNOWN_PROPERTY, "STATUS_UNKNOWN_PROPERTY"},
    {VYKO_STATUS_BAD_VALUE, "STATUS_BAD_VALUE"},
    {VYKO_STATUS_CHECK_FAILED, "STATUS_CHECK_FAILED"},
    {VYKO_STATUS_NO_QUIET_ZONE, "STATUS_NO_QUIET_ZONE"},
    {VYKO_STATUS_TOO_LONG, "STATUS_TOO_LONG"},
    {VYKO_STATUS_TIMED_OUT, "STATUS_TIMED_OUT"},
    {VYKO_STATUS_BUSY, "STATUS_BUSY"},
};

// Filled by the result callback; the callback argument points at it.
struct SymbolCollector {
    std::vector<DeliveredSymbol> symbols;
    // The first failure is kept here; while it is non-empty collectSymbol ignores all later
    // results.
    std::string error;
    bool splitQrIdentifier = false;
};

// Ties the handle to a scope, so every early return in checkSettings and decodeImage destroys it.
// A handle still 0, as when creation fails without setting one, is left alone.
struct HandleHolder {
    vyko_handle handle = 0;
    ~HandleHolder() {
        if (handle != 0) vyko_Destroy(handle);
    }
};

// A result's bytes behind a length property that counts the terminating
// NUL (the data, the file id); `what` names them in the message.
bool readCountedBytes(vyko_handle handle, uint32_t lengthProperty, uint32_t bytesProperty, const char *what,
                      std::string &out, std::string &error) {
    int32_t length = 0;
    if (vyko_Get(handle, lengthProperty, &length) != VYKO_STATUS_OK) {
        error = std::string("cannot read the ") + what + " length of a result";
        return false;
    }
    // Having no bytes is not an error: `out` keeps what it held, which is the empty string of a
    // fresh DeliveredSymbol.
    if (length <= 0) return true;
    // Checked before the buffer is allocated, so a faulty length cannot ask for a huge block.
    if (length > SESSION_MAX_DATA_LENGTH) {
        error = std::string("the engine reported an implausible ") + what + " length " + std::to_string(length);
        return false;
    }
    std::string buffer(static_cast<size_t>(length), '\0');
    if (vyko_Get(handle, bytesProperty, buffer.data()) != VYKO_STATUS_OK) {
        error = std::string("cannot read the ") + what + " of a result";
        return false;
    }
    // Only one trailing NUL goes, so NULs that belong to the data survive: length 5 with the bytes
    // A, B, C, NUL, NUL leaves four bytes.
    if (buffer.back() == '\0') buffer.pop_back();
    out = std::move(buffer);
    return true;
}

// Structured append: the sequence properties and the file identification.
bool readSequence(vyko_handle handle, DeliveredSymbol &symbol, std::string &error) {
    if (vyko_Get(handle, VYKO_PROP_RESULT_SEQUENCE_INDEX, &symbol.sequenceIndex) != VYKO_STATUS_OK ||
        vyko_Get(handle, VYKO_PROP_RESULT_SEQUENCE_COUNT, &symbol.sequenceCount) != VYKO_STATUS_OK) {
        error = "cannot read the structured append fields of a result";
        return false;
    }
    return readCountedBytes(handle, VYKO_PROP_RESULT_FILE_ID_LENGTH, VYKO_PROP_RESULT_FILE_ID, "file id",
                            symbol.fileId, error);
}

bool readSymbol(vyko_handle handle, DeliveredSymbol &symbol, std::string &error) {
    int32_t rotated = 0;
    const bool fieldsRead = vyko_Get(handle, VYKO_PROP_RESULT_SYMBOLOGY, &symbol.symbology) == VYKO_STATUS_OK &&
                            vyko_Get(handle, VYKO_PROP_RESULT_MODIFIER, &symbol.modifier) == VYKO_STATUS_OK &&
                            vyko_Get(handle, VYKO_PROP_RESULT_CORNERS, symbol.corners) == VYKO_STATUS_OK &&
                            vyko_Get(handle, VYKO_PROP_RESULT_ROTATED, &rotated) == VYKO_STATUS_OK;
    if (!fieldsRead) {
        error = "cannot read a result from the engine";
        return false;
    }
    symbol.rotated = rotated != 0;
    // The sequence properties are asked for only when the modifier says they apply; otherwise they
    // keep their defaults of 0 and an empty file id.
    if ((symbol.modifier & VYKO_MODIFIER_SEQUENCE) != 0 && !readSequence(handle, symbol, error)) return false;
    return readCountedBytes(handle, VYKO_PROP_RESULT_DATA_LENGTH, VYKO_PROP_RESULT_DATA, "data", symbol.data, error);
}

// Runs inside vyko_Decode: nothing may escape into the engine's frames.
void VYKO_CDECL collectSymbol(vyko_handle handle, uintptr_t argument) noexcept {
    auto *collector = reinterpret_cast<SymbolCollector *>(argument);
    // After an error the remaining results are skipped, since decodeImage drops the whole decode
    // anyway.
    if (collector == nullptr || !collector->error.empty()) return;
    try {
        DeliveredSymbol symbol;
        std::string error;
        if (readSymbol(handle, symbol, error)) {
            if (collector->splitQrIdentifier && symbol.symbology == VYKO_SYMBOLOGY_QR) {
                const QrIdentifierSplit split = splitQrIdentifier(symbol.data);
                symbol.qrIdentifier = split.identifier;
                // A new string is built before the assignment, so split.data may still refer to
                // the old bytes of symbol.data.
                symbol.data = std::string(split.data);
            }
            collector->symbols.push_back(std::move(symbol));
        } else {
            collector->error = std::move(error);
        }
    } catch (const std::bad_alloc &) {
        collector->error = "out of memory while reading a result";
    }
}

// Why vyko_Set refuses a value, in the user's terms.
const char *refusalReason(vyko_status status) {
    switch (status) {
    case VYKO_STATUS_BAD_VALUE: return "value out of range";
    case VYKO_STATUS_UNKNOWN_PROPERTY: return "no such property";
    case VYKO_STATUS_FAILED: return "its symbology is not enabled";
    case VYKO_STATUS_NO_MEMORY: return "out of memory";
    default: return "refused";
    }
}

bool setProperty(vyko_handle handle, uint32_t id, vyko_value value, const std::string &label, std::string &error) {
    const vyko_status status = vyko_Set(handle, id, value);
    if (status == VYKO_STATUS_OK) return true;
    // A label of --max 9 refused with VYKO_STATUS_BAD_VALUE gives "--max 9: value out of range
    // (STATUS_BAD_VALUE)".
    error = label + ": " + refusalReason(status) + " (" + statusName(status) + ")";
    return false;
}

bool describeImage(vyko_handle handle, const LoadedImage &image, std::string &error) {
    struct ImageProperty {
        uint32_t id;
        vyko_value value;
    };
    // Set in table order, sizes and format before the pixels. Rows are packed without padding, so
    // the stride is width times channels: 640 pixels of 3 channels give 1920 bytes. The pixels go
    // in as an address, so the image must stay alive while the handle decodes.
    const ImageProperty properties[] = {
        {VYKO_PROP_IMAGE_HEIGHT, image.height},
        {VYKO_PROP_IMAGE_WIDTH, image.width},
        {VYKO_PROP_IMAGE_STRIDE, static_cast<vyko_value>(image.width) * image.channels},
        {VYKO_PROP_PIXEL_FORMAT, image.channels == 1 ? VYKO_PIXEL_GREY : VYKO_PIXEL_RGB},
        {VYKO_PROP_IMAGE_PIXELS, reinterpret_cast<vyko_value>(image.pixels.data())},
        {VYKO_PROP_RESULT_CALLBACK, reinterpret_cast<vyko_value>(&collectSymbol)},
    };
    for (const ImageProperty &property : properties) {
        char label[48];
        std::snprintf(label, sizeof label, "image property 0x%08x", property.id);
        if (!setProperty(handle, property.id, property.value, label, error)) return false;
    }
    return true;
}

bool applySettings(vyko_handle handle, const std::vector<PropertySetting> &settings, std::string &error) {
    for (const PropertySetting &setting : settings) {
        if (!setProperty(handle, setting.id, static_cast<vyko_value>(setting.value), setting.label, error)) {
            return false;
        }
    }
    return true;
}

bool configureHandle(vyko_handle handle, const LoadedImage &image, const DecodeRequest &request,
                     std::string &error) {
    // The image comes first because the region is checked against its size.
    if (!describeImage(handle, image, error)) return false;
    if (request.hasRegion) {
        // Copied by the engine at once; the array need not outlive the call.
        int32_t region[4] = {request.region[0], request.region[1], request.region[2], request.region[3]};
        const vyko_status status =
            vyko_Set(handle, VYKO_PROP_REGION_OF_INTEREST, reinterpret_cast<vyko_value>(region));
        if (status != VYKO_STATUS_OK) {
            error = request.regionLabel + ": the region does not fit the " + std::to_string(image.width) + "x" +
                    std::to_string(image.height) + " image (" + statusName(status) + ")";
            return false;
        }
    }
    return applySettings(handle, request.enables, error) && applySettings(handle, request.options, error);
}

// Statuses of vyko_Decode that mean the engine could not do its work, as
// opposed to finding nothing.
bool isHardFailure(vyko_status status) {
    // Any other status with no symbols, VYKO_STATUS_TIMED_OUT included, counts as an image in
    // which nothing was found.
    return status == VYKO_STATUS_NO_MEMORY || status == VYKO_STATUS_NULL_POINTER ||
           status == VYKO_STATUS_BAD_HANDLE;
}

} // namespace

std::string statusName(vyko_status status) {
    for (const StatusNameEntry &entry : SESSION_STATUS_NAMES) {
        if (entry.status == status) return entry.name;
    }
    char text[16];
    // Ten characters and the NUL, so 16 bytes are enough.
    std::snprintf(text, sizeof text, "0x%08x", status);
    return text;
}

bool checkSettings(const DecodeRequest &request, std::string &error) {
    HandleHolder holder;
    const vyko_status created = vyko_Create(&holder.handle);
    if (created != VYKO_STATUS_OK) {
        error = "cannot create a decoder (" + statusName(created) + ")";
        return false;
    }
    LoadedImage blank;
    blank.width = LOADER_MIN_SIDE;
    blank.height = LOADER_MIN_SIDE;
    blank.channels = 1;
    blank.pixels.assign(static_cast<size_t>(LOADER_MIN_SIDE) * LOADER_MIN_SIDE, 255);
    // The region is dropped because it is meant for the real images and may not fit the tiny blank
    // one.
    DecodeRequest withoutRegion = request;
    withoutRegion.hasRegion = false;
    return configureHandle(holder.handle, blank, withoutRegion, error);
}

bool decodeImage(const LoadedImage &image, const DecodeRequest &request, DecodeOutcome &outcome,
                 std::string &error) {
    HandleHolder holder;
    const vyko_status created = vyko_Create(&holder.handle);
    if (created != VYKO_STATUS_OK) {
        error = "cannot create a decoder (" + statusName(created) + ")";
        return false;
    }
    if (!configureHandle(holder.handle, image, request, error)) return false;
    // Read after the settings are applied, so it reflects any limit they set. A failed read only
    // leaves the limit unknown and does not stop the decode.
    if (vyko_Get(holder.handle, VYKO_PROP_GET_MAX_SYMBOLS, &outcome.maxSymbols) != VYKO_STATUS_OK)
        outcome.maxSymbols = 0;
    SymbolCollector collector;
    collector.splitQrIdentifier = request.splitQrIdentifier;
    const auto start = std::chrono::steady_clock::now();
    // The time includes collectSymbol's copying, which runs inside this call.
    const vyko_status status = vyko_Decode(holder.handle, reinterpret_cast<uintptr_t>(&collector));
    const auto stop = std::chrono::steady_clock::now();
    outcome.milliseconds = std::chrono::duration<double, std::milli>(stop - start).count();
    // An error in the callback comes before the status: symbols copied earlier are discarded, so a
    // result that could not be read is not silently missing from the list.
    if (!collector.error.empty()) {
        error = collector.error;
        return false;
    }
    // Symbols already delivered outrank a bad status: one symbol followed by VYKO_STATUS_NO_MEMORY
    // still counts as success.
    if (collector.symbols.empty() && isHardFailure(status)) {
        error = "the decoder failed (" + statusName(status) + ")";
        return false;
    }
    outcome.symbols = std::move(collector.symbols);
    return true;
}

} // namespace vyko
