// vyko_Set and vyko_Get: every setting enters and every result leaves through
// numbered properties. Unless a row says otherwise a value is stored before it
// is range-checked, so an out-of-range value stays stored while
// STATUS_BAD_VALUE is returned; hosts of the original engine rely on that.
#include <cmath>
#include <cstring>
#include <limits>

#include "core/context.h"
#include "core/memory.h"
#include "api/properties.h"

namespace vyko {
namespace {

// What a plain 32-bit property does with a value outside its range.
enum class OnBadValue {
    KEEP_STORED,  // stored anyway
    STORE_RESET,  // the reset value is stored instead
};

// Both limits are inclusive and 64 bits wide, so that NO_MIN and NO_MAX lie beyond what an int32_t
// can hold and setInt needs no special case for an open end. The reset value is read only for
// STORE_RESET rows.
struct IntProperty {
    uint32_t id;
    // A function rather than a member pointer, because the word lives in a record that the context
    // points to, not in the context itself.
    int32_t *(*field)(DecoderContext &);
    int64_t min, max;
    OnBadValue onBad;
    int32_t resetValue;
};

constexpr int64_t NO_MAX = std::numeric_limits<int64_t>::max();
constexpr int64_t NO_MIN = std::numeric_limits<int64_t>::min();

#define VYKO_IMAGE_FIELD(name) [](DecoderContext &c) { return &c.image->name; }
#define VYKO_OPTION_FIELD(name) [](DecoderContext &c) { return &c.options->name; }

// A width of 63 is refused and leaves 0, and a pixel format of 4 is refused and leaves 1, while a
// symbol maximum of 65 is refused but stays 65.
const IntProperty INT_PROPERTIES[] = {
    {VYKO_PROP_IMAGE_WIDTH, VYKO_IMAGE_FIELD(width), 64, NO_MAX, OnBadValue::STORE_RESET, 0},
    {VYKO_PROP_SCAN_ROW, VYKO_IMAGE_FIELD(scanRow), 1, NO_MAX, OnBadValue::STORE_RESET, 0},
    {VYKO_PROP_IMAGE_STRIDE, VYKO_IMAGE_FIELD(stride), 1, NO_MAX, OnBadValue::STORE_RESET, 0},
    {VYKO_PROP_PIXEL_FORMAT, VYKO_IMAGE_FIELD(pixelFormat), 0, 3, OnBadValue::STORE_RESET, 1},
    {VYKO_PROP_RESOLUTION_X, VYKO_IMAGE_FIELD(resolutionX), 1, NO_MAX, OnBadValue::KEEP_STORED, 0},
    {VYKO_PROP_RESOLUTION_Y, VYKO_IMAGE_FIELD(resolutionY), 1, NO_MAX, OnBadValue::KEEP_STORED, 0},
    {VYKO_PROP_MAX_SYMBOLS, VYKO_OPTION_FIELD(maxSymbols), 1, 64, OnBadValue::KEEP_STORED, 0},
    {VYKO_PROP_MAX_CHARACTERS, VYKO_OPTION_FIELD(maxCharacters), 3, NO_MAX, OnBadValue::KEEP_STORED, 0},
    {VYKO_PROP_QUIET_ZONE_TOLERANCE, VYKO_OPTION_FIELD(quietZoneTolerance), 0, 7, OnBadValue::KEEP_STORED, 0},
    {VYKO_PROP_DEADLINE_MS, VYKO_OPTION_FIELD(deadlineMs), 0, NO_MAX, OnBadValue::STORE_RESET, 0},
    {VYKO_PROP_MATRIX_LEVEL, VYKO_OPTION_FIELD(matrixLevel), 30, 255, OnBadValue::KEEP_STORED, 0},
    {VYKO_PROP_MATRIX_OPTION_A, VYKO_OPTION_FIELD(matrixOptionA), NO_MIN, NO_MAX, OnBadValue::KEEP_STORED, 0},
    {VYKO_PROP_MATRIX_OPTION_B, VYKO_OPTION_FIELD(matrixOptionB), NO_MIN, NO_MAX, OnBadValue::KEEP_STORED, 0},
    {VYKO_PROP_SCAN_LINE_SPACING, VYKO_OPTION_FIELD(scanLineSpacing), 1, NO_MAX, OnBadValue::KEEP_STORED, 0},
    {VYKO_PROP_MATRIX_RETRY, VYKO_OPTION_FIELD(matrixRetry), NO_MIN, NO_MAX, OnBadValue::KEEP_STORED, 0},
    {VYKO_PROP_MATRIX_INVERT_MODE, VYKO_OPTION_FIELD(matrixInvertMode), 0, 2, OnBadValue::KEEP_STORED, 0},
};

#undef VYKO_IMAGE_FIELD
#undef VYKO_OPTION_FIELD

// Thresholds: -1 selects the automatic value; outside -1..255 nothing is
// stored.
struct ThresholdProperty {
    uint32_t id;
    int32_t DecoderContext::*field;
    // Set in thresholdAutoMask while the threshold is automatic, cleared once the host gives a
    // value of its own.
    uint32_t autoBit;
    // Stored in place of -1, so that the field holds a usable level in automatic mode too.
    int32_t automaticValue;
};

const ThresholdProperty THRESHOLD_PROPERTIES[] = {
    {VYKO_PROP_DARK_THRESHOLD, &DecoderContext::darkThreshold, AUTO_DARK, DEFAULT_DARK_THRESHOLD},
    {VYKO_PROP_LIGHT_THRESHOLD, &DecoderContext::lightThreshold, AUTO_LIGHT, DEFAULT_LIGHT_THRESHOLD},
    {VYKO_PROP_STACKED_THRESHOLD, &DecoderContext::stackedThreshold, AUTO_STACKED, DEFAULT_STACKED_THRESHOLD},
};

// Symbology enables and options: one settings byte per symbology.
enum class SymbologyKind { LINEAR, MATRIX };

struct SymbologyProperty {
    uint32_t id;
    // Index into symbologySettings; rows with the same slot share one byte and differ in their
    // bit.
    int slot;
    int bit; // 7: the enable, which rewrites the whole byte; 6..2: an option
    SymbologyKind kind;
};

constexpr SymbologyKind LIN = SymbologyKind::LINEAR;
constexpr SymbologyKind MAT = SymbologyKind::MATRIX;

// A host has to send the enable of a slot before its options: the enable wipes the other bits, and
// an option for a disabled slot is refused.
const SymbologyProperty SYMBOLOGY_PROPERTIES[] = {
    {VYKO_PROP_CODABAR_ENABLE, SLOT_CODABAR, 7, LIN},
    {VYKO_PROP_CODABAR_VERIFY_CHECK, SLOT_CODABAR, 6, LIN},
    {VYKO_PROP_CODABAR_KEEP_CHECK, SLOT_CODABAR, 5, LIN},
    {VYKO_PROP_CODABAR_KEEP_START_STOP, SLOT_CODABAR, 4, LIN},
    {VYKO_PROP_CODE128_ENABLE, SLOT_CODE128, 7, LIN},
    {VYKO_PROP_CODE128_APPEND_CHECK, SLOT_CODE128, 6, LIN},
    {VYKO_PROP_CODE39_ENABLE, SLOT_CODE39, 7, LIN},
    {VYKO_PROP_CODE39_VERIFY_CHECK, SLOT_CODE39, 6, LIN},
    {VYKO_PROP_CODE39_FULL_ASCII, SLOT_CODE39, 5, LIN},
    {VYKO_PROP_CODE39_KEEP_CHECK, SLOT_CODE39, 4, LIN},
    {VYKO_PROP_CODE39_KEEP_START_STOP, SLOT_CODE39, 3, LIN},
    {VYKO_PROP_CODE39_CODE32, SLOT_CODE39, 2, LIN},
    {VYKO_PROP_EAN_ENABLE, SLOT_EAN_UPC, 7, LIN},
    {VYKO_PROP_EAN_OPTION_6, SLOT_EAN_UPC, 6, LIN},
    {VYKO_PROP_EAN_OPTION_5, SLOT_EAN_UPC, 5, LIN},
    {VYKO_PROP_EAN_KEEP_CHECK, SLOT_EAN_UPC, 4, LIN},
    {VYKO_PROP_ITF_ENABLE, SLOT_ITF, 7, LIN},
    {VYKO_PROP_ITF_VERIFY_CHECK, SLOT_ITF, 6, LIN},
    {VYKO_PROP_ITF_OPTION_5, SLOT_ITF, 5, LIN},
    {VYKO_PROP_ITF_KEEP_CHECK, SLOT_ITF, 4, LIN},
    {VYKO_PROP_QR_ENABLE, SLOT_QR, 7, MAT},
    {VYKO_PROP_QR_KEEP_IDENTIFIER, SLOT_QR, 6, MAT},
    {VYKO_PROP_PDF417_ENABLE, SLOT_PDF417, 7, MAT},
    {VYKO_PROP_DATAMATRIX_ENABLE, SLOT_DATAMATRIX, 7, MAT},
};

// The array length is deduced from the table, so a new row needs no count to be updated. Null
// tells propertySet to go on to the next table.
template <typename Row, std::size_t N> const Row *findRow(const Row (&rows)[N], uint32_t id) {
    for (const Row &row : rows)
        if (row.id == id) return &row;
    return nullptr;
}

StatusCode setInt(DecoderContext &context, const IntProperty &row, int32_t value) {
    int32_t *field = row.field(context);
    *field = value;
    // The value is widened to 64 bits for both comparisons, so an open end passes even INT32_MIN
    // or INT32_MAX.
    if (value >= row.min && value <= row.max) return STATUS_OK;
    if (row.onBad == OnBadValue::STORE_RESET) *field = row.resetValue;
    return STATUS_BAD_VALUE;
}

// Field and mask bit change together or not at all: 300 leaves both as they were, 0 is a fixed
// threshold like any other up to 255, and -1 returns to the automatic value.
StatusCode setThreshold(DecoderContext &context, const ThresholdProperty &row, int32_t value) {
    if (value < -1 || value > 255) return STATUS_BAD_VALUE;
    if (value == -1) {
        context.thresholdAutoMask |= row.autoBit;
        context.*row.field = row.automaticValue;
    } else {
        context.thresholdAutoMask &= ~row.autoBit;
        context.*row.field = value;
    }
    return STATUS_OK;
}

StatusCode setSymbology(DecoderContext &context, const SymbologyProperty &row, int32_t value) {
    uint8_t &settings = context.symbologySettings[row.slot];
    bool linear = row.kind == SymbologyKind::LINEAR;
    if (row.bit != 7) {
        // Options exist only on top of an enabled symbology, so the byte of a disabled one stays
        // free of option bits.
        if ((settings & SETTING_ENABLED) == 0) return STATUS_FAILED;
        uint8_t bit = static_cast<uint8_t>(1u << row.bit);
        settings = value != 0 ? (settings | bit) : (settings & ~bit);
        return STATUS_OK;
    }
    // Has to be read before the byte is rewritten below, or a repeated enable would be counted as
    // a new one.
    bool wasEnabled = (settings & SETTING_ENABLED) != 0;
    // Only the lowest bit decides: 3 enables, 2 disables.
    bool enable = (value & 1) != 0;
    // The enable rewrites the whole byte: options set before it are cleared.
    settings = enable ? SETTING_ENABLED : 0;
    // Counts only the change from disabled to enabled; sending the enable twice in a row raises
    // the counter once.
    if (enable && !wasEnabled) (linear ? context.linearEnableCount : context.matrixEnableCount)++;
    if (enable) (linear ? context.linearEnabled : context.matrixEnabled) = 1;
    return STATUS_OK;
}

// Any height below 64, negative ones included, leaves 0 in the image description, as a STORE_RESET
// row would.
StatusCode setImageHeight(DecoderContext &context, int32_t value) {
    ImageDescription &image = *context.image;
    image.height = value;
    if (value < 64) {
        image.height = 0;
        return STATUS_BAD_VALUE;
    }
    return STATUS_OK;
}

// The value is the address of four 32-bit integers: x, y, width, height. They are checked against
// the image size stored at this moment, so width and height have to be set before the region. A
// null address succeeds and leaves the current region as it is.
StatusCode setRegionOfInterest(DecoderContext &context, vyko_value value) {
    const auto *rect = reinterpret_cast<const int32_t *>(value);
    if (rect == nullptr) return STATUS_OK;
    RegionOfInterest roi{rect[0], rect[1], rect[2], rect[3]};
    const ImageDescription &image = *context.image;
    // In an image 640 wide, x 600 with width 64 ends at 664 and is refused, while x 576 ends at
    // exactly 640 and fits. The sums are taken in 64 bits, so that a large x cannot wrap round to
    // a small value and pass.
    bool fits = roi.x >= 0 && roi.y >= 0 && roi.width >= 64 && roi.height >= 64 &&
                int64_t{roi.x} + roi.width <= image.width && int64_t{roi.y} + roi.height <= image.height;
    // A refused rectangle is not stored, so an earlier region stays in force.
    if (!fits) return STATUS_BAD_VALUE;
    *context.roi = roi;
    context.roiActive = 1;
    return STATUS_OK;
}

// Keeps the low 32 bits of the value. Zero is stored as well but reported as STATUS_BAD_VALUE.
StatusCode setHostWord(uint32_t &field, vyko_value value) {
    field = static_cast<uint32_t>(value);
    return field != 0 ? STATUS_OK : STATUS_BAD_VALUE;
}

// Handles the properties that fit no table: pointers, accumulated flags, converted sizes and
// checks against other fields. It is the last stop of propertySet, so an id unknown here is
// unknown altogether.
StatusCode setSpecial(DecoderContext &context, uint32_t id, vyko_value value) {
    // For the numeric cases only. The pointer cases convert the full value, since a 64-bit address
    // would not survive the narrowing.
    int32_t v = static_cast<int32_t>(value);
    switch (id) {
    case VYKO_PROP_DIAGNOSTICS_BLOCK:
        setDiagnosticsBlock(reinterpret_cast<uint32_t *>(value));
        return STATUS_OK;
    // A null callback is stored although the status is STATUS_BAD_VALUE, and sinkFull in the
    // symbol sink then reports that no more symbols are wanted.
    case VYKO_PROP_RESULT_CALLBACK:
        context.resultCallback = reinterpret_cast<vyko_result_callback>(value);
        return context.resultCallback != nullptr ? STATUS_OK : STATUS_BAD_VALUE;
    case VYKO_PROP_HOST_VALUE_B:
        return setHostWord(context.hostValueB, value);
    case VYKO_PROP_HOST_VALUE_A:
        return setHostWord(context.hostValueA, value);
    case VYKO_PROP_IMAGE_HEIGHT:
        return setImageHeight(context, v);
    case VYKO_PROP_IMAGE_PIXELS:
        context.image->pixels = reinterpret_cast<uint8_t *>(value);
        return context.image->pixels != nullptr ? STATUS_OK : STATUS_BAD_VALUE;
    case VYKO_PROP_ROTATION_MODE:
        context.rotationMode = v <= 2 ? v : 0;
        return v <= 2 ? STATUS_OK : STATUS_BAD_VALUE;
    // Flags accumulate over calls: 1 followed by 2 leaves 3, and setting this property cannot
    // clear a bit.
    case VYKO_PROP_INPUT_FLAGS:
        context.image->inputFlags |= static_cast<uint32_t>(v);
        return v >= 1 && v <= 8 ? STATUS_OK : STATUS_BAD_VALUE;
    case VYKO_PROP_REGION_OF_INTEREST:
        return setRegionOfInterest(context, value);
    // The converted area is stored before the size is checked, so a size below 200 takes effect
    // despite its STATUS_BAD_VALUE.
    case VYKO_PROP_STACKED_MODULE_SIZE:
        context.options->stackedModuleArea = moduleAreaFromSize(v);
        return v >= 200 ? STATUS_OK : STATUS_BAD_VALUE;
    case VYKO_PROP_MATRIX_MODULE_SIZE:
        context.options->matrixModuleArea = moduleAreaFromSize(v);
        return v >= 200 ? STATUS_OK : STATUS_BAD_VALUE;
    default:
        return STATUS_UNKNOWN_PROPERTY;
    }
}

// Copies bytes instead of assigning through a cast pointer, so the host's address needs no
// particular alignment.
void copyOut(void *valueOut, int32_t value) { std::memcpy(valueOut, &value, sizeof(value)); }

} // namespace

int32_t moduleAreaFromSize(int32_t thousandths) {
    // The area of a module at 200 dpi in eighths: (size / 1000 * 200 / 8)^2,
    // the quotient taken in single precision. Huge sizes saturate instead of
    // overflowing the 32-bit word.
    float modules = static_cast<float>(thousandths) / 1000.0f;
    // The factors come to 25 per whole unit: a size of 200 gives a side of 5 and an area of 25,
    // and 300 gives 7.5 and, after truncation, 56.
    double side = static_cast<double>(modules) * 200.0 * 0.125;
    // Squaring drops the sign, so -200 yields 25 just as 200 does; setSpecial therefore checks the
    // size and not the area.
    double area = std::trunc(side * side);
    // Has to come before the cast, because converting a double that does not fit an int32_t is
    // undefined. A size of 2000000 gives a side of 50000 and an area of 2.5 billion, which
    // saturates.
    if (area >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(area);
}

// Tries the three tables in turn and leaves the rest to setSpecial. The first match wins, so an id
// listed in a table never reaches a later table or the switch.
StatusCode propertySet(DecoderContext &context, uint32_t propertyId, vyko_value value) {
    int32_t v = static_cast<int32_t>(value);
    if (const IntProperty *row = findRow(INT_PROPERTIES, propertyId)) return setInt(context, *row, v);
    if (const ThresholdProperty *row = findRow(THRESHOLD_PROPERTIES, propertyId))
        return setThreshold(context, *row, v);
    if (const SymbologyProperty *row = findRow(SYMBOLOGY_PROPERTIES, propertyId))
        return setSymbology(context, *row, v);
    return setSpecial(context, propertyId, value);
}

// No buffer size is passed in, so the host has to provide room for what the property delivers:
// four bytes for a number, the whole corner array for the corners, and for data or file id the
// length read beforehand through the matching length property.
StatusCode propertyGet(const DecoderContext &context, uint32_t propertyId, void *valueOut) {
    if (valueOut == nullptr) return STATUS_NULL_POINTER;
    // contextCreate points this at the zeroed spare record, so a read before the first decode
    // finds lengths of 0 instead of a null pointer.
    const DecodeResult &result = *context.deliveredResult;
    switch (propertyId) {
    case VYKO_PROP_RESULT_SYMBOLOGY: copyOut(valueOut, static_cast<int32_t>(result.symbology)); break;
    case VYKO_PROP_RESULT_DATA_LENGTH: copyOut(valueOut, result.dataLength); break;
    case VYKO_PROP_RESULT_MODIFIER: copyOut(valueOut, static_cast<int32_t>(result.modifier)); break;
    case VYKO_PROP_RESULT_RESERVED: copyOut(valueOut, static_cast<int32_t>(result.reserved)); break;
    case VYKO_PROP_RESULT_DATA:
        // With no data the host's buffer stays untouched and the status is still STATUS_OK.
        // Exactly dataLength bytes are copied, with no terminator added.
        if (result.data != nullptr && result.dataLength > 0)
            std::memcpy(valueOut, result.data, static_cast<std::size_t>(result.dataLength));
        break;
    case VYKO_PROP_RESULT_CORNERS: std::memcpy(valueOut, result.corners, sizeof(result.corners)); break;
    case VYKO_PROP_RESULT_SEQUENCE_INDEX: copyOut(valueOut, result.sequenceIndex); break;
    case VYKO_PROP_RESULT_SEQUENCE_COUNT: copyOut(valueOut, result.sequenceCount); break;
    case VYKO_PROP_RESULT_FILE_ID_LENGTH: copyOut(valueOut, result.fileIdLength); break;
    case VYKO_PROP_RESULT_FILE_ID:
        if (result.fileId != nullptr && result.fileIdLength > 0)
            std::memcpy(valueOut, result.fileId, static_cast<std::size_t>(result.fileIdLength));
        break;
    // The thresholds come from the context, not from the delivered result, so they can be read
    // without a symbol.
    case VYKO_PROP_GET_DARK_THRESHOLD: copyOut(valueOut, context.darkThreshold); break;
    case VYKO_PROP_GET_LIGHT_THRESHOLD: copyOut(valueOut, context.lightThreshold); break;
    case VYKO_PROP_GET_STACKED_THRESHOLD: copyOut(valueOut, context.stackedThreshold); break;
    case VYKO_PROP_VERSION: copyOut(valueOut, VYKO_VERSION_NUMBER); break;
    case VYKO_PROP_RESULT_ROTATED: copyOut(valueOut, result.rotated); break;
    case VYKO_PROP_GET_MAX_SYMBOLS: copyOut(valueOut, context.options->maxSymbols); break;
    default: return STATUS_UNKNOWN_PROPERTY;
    }
    return STATUS_OK;
}

} // namespace vyko
