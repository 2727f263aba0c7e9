// Engine core: the per-handle decoder context and the records it owns, which
// every stage reads its settings from.
#pragma once

#include <cstdint>

#include "core/diagnostics.h"
#include "core/geometry.h"
#include "core/status.h"
#include "vyko.h"

namespace vyko {

// Settings byte slots, one per symbology.
constexpr int SLOT_CODE128 = 0;
constexpr int SLOT_CODE39 = 1;
constexpr int SLOT_ITF = 2;
constexpr int SLOT_CODABAR = 3;
constexpr int SLOT_EAN_UPC = 4;
constexpr int SLOT_QR = 6;
constexpr int SLOT_DATAMATRIX = 7;
constexpr int SLOT_PDF417 = 8;
constexpr int SYMBOLOGY_SLOT_COUNT = 9;
constexpr uint8_t SETTING_ENABLED = 0x80;

// Bits of thresholdAutoMask.
constexpr uint32_t AUTO_DARK = 1u << 0;
constexpr uint32_t AUTO_LIGHT = 1u << 1;
constexpr uint32_t AUTO_STACKED = 1u << 2;

constexpr int32_t DEFAULT_DARK_THRESHOLD = 80;
constexpr int32_t DEFAULT_LIGHT_THRESHOLD = 150;
constexpr int32_t DEFAULT_STACKED_THRESHOLD = 15;

struct RegionOfInterest {
    int32_t x, y, width, height;
};

// An image as the line scanners see it. The context's own is the caller's,
// as described through properties, and a decode never changes it; the decode
// driver describes its working images in copies of it, which the passes get
// by argument.
struct ImageDescription {
    int32_t width;
    int32_t height;
    int32_t scanRow;   // where the next linear scan starts
    int32_t meanLevel; // mean grey level of the image
    int32_t stride;
    int32_t gridWidth; // the half-pixel grid: twice the size, 1/4096-pixel steps
    int32_t gridHeight;
    int32_t gridScaleX;
    int32_t gridScaleY;
    int32_t pixelFormat;
    int32_t resolutionX;
    int32_t resolutionY;
    uint8_t *pixels;
    int32_t bitonal;
    uint32_t inputFlags;
};

struct DecodeOptions {
    int32_t maxSymbols;
    int32_t stackedModuleArea;
    int32_t matrixModuleArea;
    int32_t matrixLevel;
    int32_t matrixOptionA;
    int32_t maxCharacters;
    int32_t quietZoneTolerance;
    int32_t scanLineSpacing;
    int32_t matrixOptionB;
    int32_t matrixRetry;
    int32_t matrixInvertMode;
    int32_t deadlineMs; // 0: no limit
};

struct DecodeResult {
    uint32_t symbology; // 0: no symbol
    int32_t dataLength; // counts the terminating NUL
    uint32_t reserved;
    uint32_t modifier;
    Point corners[4];
    uint8_t *data;      // owned, NUL-terminated
    void *extra;        // owned; always null here
    int32_t rotated;
    // Structured append (VYKO_MODIFIER_SEQUENCE): the symbol's 1-based
    // position and the sequence's symbol count (0 when the symbol does not
    // say), and the file identification as text, owned and NUL-terminated,
    // fileIdLength counting the NUL.
    int32_t sequenceIndex;
    int32_t sequenceCount;
    uint8_t *fileId;
    int32_t fileIdLength;
};

struct ResultNode {
    DecodeResult *record;
    ResultNode *next;
};

// Sizes of the omnidirectional locator's two buffers: 32,768 bar records of
// three 16-bit fields and 4,096 region segment records of 280 bytes.
constexpr uint32_t OMNI_BAR_RING_BYTES = 0x30000;
constexpr uint32_t OMNI_SEGMENT_BYTES = 0x118000;
// The region slots: 512 of 174 16-bit fields, chained by index.
constexpr int32_t OMNI_REGION_SLOTS = 512;
constexpr int32_t OMNI_REGION_FIELDS = 174;

// The region finder's parameters, set at the start of every run.
struct OmniParameters {
    uint16_t minBarContrast; // fall and rise a dark bar must show
    uint16_t minRise;        // smaller bumps belong to the falling stretch
    uint16_t maxBarWidth;    // wider dark stretches are no bars
    uint16_t histogramUnit;  // the orientation histogram has 8 times this many bins (at most 128)
    uint16_t rowStep;        // rows between the coarse visited rows
    uint16_t regionBudget;   // regions examined per run at most
};

// The locator's work area, made with the context and reused by every decode.
struct OmniWorkArea {
    uint8_t *barRing;  // OMNI_BAR_RING_BYTES
    uint8_t *segments; // OMNI_SEGMENT_BYTES
    uint16_t regionSlots[OMNI_REGION_SLOTS][OMNI_REGION_FIELDS];
    OmniParameters parameters;
    StatusCode runStatus[2]; // published-anything status and last decode failure of the run
};

struct StackedLineSearch;

struct DecoderContext {
    int32_t linearEnabled;
    int32_t matrixEnabled;
    int32_t roiActive;
    int32_t scanRotated;
    int32_t omniActive;
    uint8_t symbologySettings[SYMBOLOGY_SLOT_COUNT];
    int32_t linearEnableCount;
    int32_t matrixEnableCount;
    int32_t resultCount;
    uint32_t thresholdAutoMask;
    int32_t darkThreshold;
    int32_t lightThreshold;
    int32_t stackedThreshold;
    int32_t rotationMode;
    RegionOfInterest *roi;
    ImageDescription *image; // the caller's
    ResultNode *resultHead;
    ResultNode *resultTail;
    int32_t resultNodeCount;
    // The record the result properties read: the one being delivered
    // during the host's callback, the context's own empty record otherwise.
    DecodeResult *deliveredResult;
    DecodeResult *spareResult; // the context's own record, owned
    vyko_result_callback resultCallback;
    uintptr_t callbackArg;
    uint32_t hostValueA;
    uint32_t hostValueB;
    OmniWorkArea *omniWork;
    DecodeOptions *options;
    vyko_handle handle; // the value the host holds for this context
    // Offered the scanline engine's PDF417 lines; set by the handle table
    // (null: those lines are not searched).
    const StackedLineSearch *stackedLineSearch;
};

inline bool symbologyEnabled(const DecoderContext &context, int slot) {
    return (context.symbologySettings[slot] & SETTING_ENABLED) != 0;
}

// Bit 6 to 3 options of a settings byte.
inline bool symbologyOption(const DecoderContext &context, int slot, int bit) {
    return (context.symbologySettings[slot] & (1u << bit)) != 0;
}

} // namespace vyko
