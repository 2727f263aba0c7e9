// One decode of one image through the engine's public interface.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image_loader.h"
#include "vyko.h"

namespace vyko {

// One property to set; `label` names its origin (an option such as
// "--max 9") for the message when the engine refuses it.
struct PropertySetting {
    uint32_t id = 0;
    int64_t value = 0;
    std::string label;
};

// What to set on a fresh handle, in order: the image description, then the
// region of interest, then `enables`, then `options` (symbology options need
// their symbology enabled first).
struct DecodeRequest {
    std::vector<PropertySetting> enables;
    std::vector<PropertySetting> options;
    bool hasRegion = false;
    int32_t region[4] = {0, 0, 0, 0}; // x, y, width, height
    std::string regionLabel;
    // The options ask the handle to keep the QR identifier ("]Q" and a
    // digit) so that the text knows about ECI and Kanji mode; the session
    // takes it off the data again into DeliveredSymbol::qrIdentifier.
    bool splitQrIdentifier = false;
};

// One symbol as the callback delivered it, copied out of the handle.
struct DeliveredSymbol {
    uint32_t symbology = 0;
    uint32_t modifier = 0;
    std::string data; // the bytes without the terminating NUL
    int32_t corners[8] = {0, 0, 0, 0, 0, 0, 0, 0}; // P0..P3, x then y
    bool rotated = false;
    int qrIdentifier = 0; // QR Code: the identifier digit split off the data (1 none), 0 when not asked
    // Structured append, read when the modifier has VYKO_MODIFIER_SEQUENCE:
    // position from 1, count (0 when the symbol does not say), file id.
    int32_t sequenceIndex = 0;
    int32_t sequenceCount = 0;
    std::string fileId;
};

struct DecodeOutcome {
    std::vector<DeliveredSymbol> symbols;
    double milliseconds = 0.0; // time spent in vyko_Decode
    int32_t maxSymbols = 0;    // the handle's limit on symbols per decode; 0 when unknown
};

// Decodes `image` (at least LOADER_MIN_SIDE in each dimension). Returns false
// with a message when the engine refuses a setting or fails in a way other
// than finding nothing.
bool decodeImage(const LoadedImage &image, const DecodeRequest &request, DecodeOutcome &outcome,
                 std::string &error);

// Applies everything but the region of interest to a handle with a blank
// image, so that a refused option is reported once, before any file.
bool checkSettings(const DecodeRequest &request, std::string &error);

// "STATUS_BAD_VALUE" and so on, or the number in hex.
std::string statusName(vyko_status status);

} // namespace vyko
