// The decode harness: one vyko_Decode of an image and a configuration both
// taken from the fuzzer's bytes.
//
// Layout of an input (every field reads as zero once the bytes run out, and
// an all-zero header is a plain grey image with every symbology enabled):
//   u16 width, u16 height        64 + value % 537, so 64 .. 600
//   u8  format                   bits 0-1 pixel format, bit 2 packed bitonal
//                                flag, bit 3 an extra input-flags value follows
//   u8  stride                   < 0xf0: row bytes + value % 16; 0xf0 .. 0xfe
//                                a stride shorter than a row; 0xff any value
//   u8, u8 resolution x, y       index into RESOLUTIONS (0: 200 dpi)
//   u8  rotation                 value % 4 < 3: that mode, else any value
//   u8  region                   bit 0: a region of interest, bit 1: any
//                                rectangle instead of one inside the image
//   u16 enables                  one bit per symbology (0: all of them)
//   u16 options                  one bit per symbology option, set after the
//                                enables
//   per entry of OPTION_PROPERTIES: u8 selector, 0 keeps the default, else a
//                                value follows (fuzzValue)
//   u8  extras                   bit 0: decode twice and compare, bits 1-3 == 7:
//                                make an allocation fail (u16 follows)
//   the rest                     pixel bytes, repeated to fill the buffer
//
// The pixel buffer holds exactly the bytes the engine may read (height rows
// of stride bytes, or of the packed pitch), so AddressSanitizer reports any
// read beyond it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/memory.h"
#include "fuzz_input.h"
#include "vyko.h"

namespace vyko::fuzz {

constexpr int32_t DECODE_MIN_SIDE = 64;
constexpr int32_t DECODE_SIDE_SPAN = 537; // sides up to 600
constexpr int32_t RESOLUTIONS[] = {200, 72, 96, 100, 150, 300, 400, 600, 601, 1200, 2400, 1, 0, -1, INT32_MAX};
constexpr uint32_t SYMBOLOGY_ENABLES[] = {
    VYKO_PROP_CODABAR_ENABLE, VYKO_PROP_CODE128_ENABLE, VYKO_PROP_CODE39_ENABLE, VYKO_PROP_EAN_ENABLE,
    VYKO_PROP_ITF_ENABLE,     VYKO_PROP_QR_ENABLE,      VYKO_PROP_PDF417_ENABLE, VYKO_PROP_DATAMATRIX_ENABLE,
};
constexpr uint32_t SYMBOLOGY_OPTIONS[] = {
    VYKO_PROP_CODABAR_VERIFY_CHECK, VYKO_PROP_CODABAR_KEEP_CHECK,     VYKO_PROP_CODABAR_KEEP_START_STOP,
    VYKO_PROP_CODE128_APPEND_CHECK, VYKO_PROP_CODE39_VERIFY_CHECK,    VYKO_PROP_CODE39_FULL_ASCII,
    VYKO_PROP_CODE39_KEEP_CHECK,    VYKO_PROP_CODE39_KEEP_START_STOP, VYKO_PROP_EAN_OPTION_6,
    VYKO_PROP_EAN_OPTION_5,         VYKO_PROP_EAN_KEEP_CHECK,         VYKO_PROP_ITF_VERIFY_CHECK,
    VYKO_PROP_ITF_OPTION_5,         VYKO_PROP_ITF_KEEP_CHECK,         VYKO_PROP_QR_KEEP_IDENTIFIER,
    VYKO_PROP_CODE39_CODE32,
};
constexpr int SYMBOLOGY_OPTION_COUNT = static_cast<int>(sizeof SYMBOLOGY_OPTIONS / sizeof SYMBOLOGY_OPTIONS[0]);
static_assert(SYMBOLOGY_OPTION_COUNT <= 16, "one bit of the u16 options field per symbology option");
constexpr uint32_t OPTION_PROPERTIES[] = {
    VYKO_PROP_MAX_SYMBOLS,        VYKO_PROP_MAX_CHARACTERS,     VYKO_PROP_QUIET_ZONE_TOLERANCE,
    VYKO_PROP_SCAN_LINE_SPACING,  VYKO_PROP_STACKED_MODULE_SIZE, VYKO_PROP_MATRIX_LEVEL,
    VYKO_PROP_MATRIX_OPTION_A,    VYKO_PROP_MATRIX_OPTION_B,    VYKO_PROP_MATRIX_RETRY,
    VYKO_PROP_MATRIX_INVERT_MODE, VYKO_PROP_MATRIX_MODULE_SIZE, VYKO_PROP_DARK_THRESHOLD,
    VYKO_PROP_LIGHT_THRESHOLD,    VYKO_PROP_STACKED_THRESHOLD,
};

// One symbol as the host's callback saw it.
struct SeenSymbol {
    uint32_t symbology = 0;
    uint32_t modifier = 0;
    int32_t rotated = 0;
    int32_t corners[8] = {};
    std::string data;

    bool operator==(const SeenSymbol &o) const {
        if (symbology != o.symbology || modifier != o.modifier || rotated != o.rotated || data != o.data) return false;
        for (int i = 0; i < 8; ++i)
            if (corners[i] != o.corners[i]) return false;
        return true;
    }
};

struct CallbackLog {
    vyko_handle handle = 0;
    std::vector<SeenSymbol> symbols;
};

inline bool knownSymbology(uint32_t s) {
    switch (s) {
    case VYKO_SYMBOLOGY_CODABAR: case VYKO_SYMBOLOGY_CODE128: case VYKO_SYMBOLOGY_CODE39:
    case VYKO_SYMBOLOGY_UPC_A: case VYKO_SYMBOLOGY_UPC_E: case VYKO_SYMBOLOGY_EAN_8: case VYKO_SYMBOLOGY_EAN_13:
    case VYKO_SYMBOLOGY_ITF: case VYKO_SYMBOLOGY_QR: case VYKO_SYMBOLOGY_PDF417: case VYKO_SYMBOLOGY_DATAMATRIX:
        return true;
    default: return false;
    }
}

// Reads every result property the way a careful host does: the data into a
// heap block of exactly dataLength bytes.
inline void VYKO_CDECL recordSymbol(vyko_handle handle, uintptr_t arg) {
    auto *log = reinterpret_cast<CallbackLog *>(arg);
    VYKO_FUZZ_CHECK(handle == log->handle, "callback got another handle");
    SeenSymbol seen;
    int32_t length = 0;
    VYKO_FUZZ_CHECK(vyko_Get(handle, VYKO_PROP_RESULT_SYMBOLOGY, &seen.symbology) == VYKO_STATUS_OK, "get symbology");
    VYKO_FUZZ_CHECK(vyko_Get(handle, VYKO_PROP_RESULT_DATA_LENGTH, &length) == VYKO_STATUS_OK, "get length");
    VYKO_FUZZ_CHECK(vyko_Get(handle, VYKO_PROP_RESULT_MODIFIER, &seen.modifier) == VYKO_STATUS_OK, "get modifier");
    VYKO_FUZZ_CHECK(vyko_Get(handle, VYKO_PROP_RESULT_CORNERS, seen.corners) == VYKO_STATUS_OK, "get corners");
    VYKO_FUZZ_CHECK(vyko_Get(handle, VYKO_PROP_RESULT_ROTATED, &seen.rotated) == VYKO_STATUS_OK, "get rotated");
    VYKO_FUZZ_CHECK(knownSymbology(seen.symbology), "callback for an unknown symbology");
    VYKO_FUZZ_CHECK(length >= 1 && length <= (1 << 20), "data length out of range");
    if (length >= 1 && length <= (1 << 20)) {
        std::unique_ptr<char[]> data(new char[static_cast<size_t>(length)]);
        VYKO_FUZZ_CHECK(vyko_Get(handle, VYKO_PROP_RESULT_DATA, data.get()) == VYKO_STATUS_OK, "get data");
        VYKO_FUZZ_CHECK(data[static_cast<size_t>(length - 1)] == 0, "data without its terminating NUL");
        seen.data.assign(data.get(), static_cast<size_t>(length - 1));
    }
    log->symbols.push_back(seen);
}

// What the engine stores for a pixel format value, and the row bytes of it.
inline int32_t storedFormat(int32_t value) { return value >= 0 && value <= 3 ? value : VYKO_PIXEL_GREY; }
inline int64_t bytesPerPixel(int32_t format) { return format == VYKO_PIXEL_RGB || format == VYKO_PIXEL_BGR ? 3 : 1; }
inline int64_t packedPitch(int32_t width) { return ((int64_t{width} + 7) / 8 + 3) & ~int64_t{3}; }

struct DecodeSetup {
    int32_t width = 0, height = 0, format = VYKO_PIXEL_GREY, stride = 0;
    uint32_t inputFlags = 0;
    bool packed = false;
    int32_t roi[4] = {};
    bool decodeTwice = false;
    long failAt = 0;
};

inline void describeImage(FuzzInput &in, vyko_handle h, DecodeSetup &s) {
    s.width = DECODE_MIN_SIDE + static_cast<int32_t>(in.u16() % DECODE_SIDE_SPAN);
    s.height = DECODE_MIN_SIDE + static_cast<int32_t>(in.u16() % DECODE_SIDE_SPAN);
    uint8_t formatByte = in.byte();
    s.format = formatByte & 3;
    vyko_Set(h, VYKO_PROP_IMAGE_WIDTH, s.width);
    vyko_Set(h, VYKO_PROP_IMAGE_HEIGHT, s.height);
    vyko_Set(h, VYKO_PROP_PIXEL_FORMAT, s.format);
    if (formatByte & 4) {
        vyko_Set(h, VYKO_PROP_INPUT_FLAGS, VYKO_INPUT_PACKED_BITONAL);
        s.inputFlags |= VYKO_INPUT_PACKED_BITONAL;
    }
    if (formatByte & 8) {
        // Flags accumulate: the value is OR-ed in whether or not it is accepted.
        int32_t flags = fuzzValue(in);
        vyko_Set(h, VYKO_PROP_INPUT_FLAGS, flags);
        s.inputFlags |= static_cast<uint32_t>(flags);
    }
    s.packed = s.format == VYKO_PIXEL_BITONAL && (s.inputFlags & VYKO_INPUT_PACKED_BITONAL);
    int64_t rowBytes = bytesPerPixel(s.format) * s.width;
    uint8_t strideByte = in.byte();
    int64_t stride = strideByte < 0xf0 ? rowBytes + strideByte % 16
                     : strideByte < 0xff ? rowBytes - 1 - (strideByte - 0xf0)
                                         : fuzzValue(in);
    s.stride = stride > 0 ? static_cast<int32_t>(stride) : 0; // a bad value stores 0
    vyko_Set(h, VYKO_PROP_IMAGE_STRIDE, static_cast<vyko_value>(stride));
    constexpr int resolutionCount = static_cast<int>(sizeof RESOLUTIONS / sizeof RESOLUTIONS[0]);
    vyko_Set(h, VYKO_PROP_RESOLUTION_X, RESOLUTIONS[in.byte() % resolutionCount]);
    vyko_Set(h, VYKO_PROP_RESOLUTION_Y, RESOLUTIONS[in.byte() % resolutionCount]);
    uint8_t rotation = in.byte();
    vyko_Set(h, VYKO_PROP_ROTATION_MODE, rotation % 4 < 3 ? rotation % 4 : fuzzValue(in));
}

// A rectangle inside the image (W and H at least 64), or any four numbers.
inline void setRegion(FuzzInput &in, vyko_handle h, DecodeSetup &s) {
    uint8_t region = in.byte();
    if (!(region & 1)) return;
    if (region & 2) {
        for (int32_t &v : s.roi) v = fuzzValue(in);
    } else {
        s.roi[0] = in.range(0, s.width - DECODE_MIN_SIDE);
        s.roi[1] = in.range(0, s.height - DECODE_MIN_SIDE);
        s.roi[2] = in.range(DECODE_MIN_SIDE, s.width - s.roi[0]);
        s.roi[3] = in.range(DECODE_MIN_SIDE, s.height - s.roi[1]);
    }
    vyko_Set(h, VYKO_PROP_REGION_OF_INTEREST, reinterpret_cast<vyko_value>(s.roi));
}

inline void setSymbologies(FuzzInput &in, vyko_handle h) {
    uint16_t enables = in.u16();
    if (enables == 0) enables = 0xff;
    for (int i = 0; i < 8; ++i)
        if (enables & (1u << i)) vyko_Set(h, SYMBOLOGY_ENABLES[i], 1);
    uint16_t options = in.u16();
    for (int i = 0; i < SYMBOLOGY_OPTION_COUNT; ++i)
        if (options & (1u << i)) vyko_Set(h, SYMBOLOGY_OPTIONS[i], 1);
    for (uint32_t id : OPTION_PROPERTIES)
        if (in.byte() != 0) vyko_Set(h, id, fuzzValue(in));
}

// The host's buffer: exactly the bytes the engine may read, filled with the
// rest of the input repeated (light when there is none).
// A stride so large that the buffer would exceed PIXELS_MAX_BYTES gets no
// pixels at all (the host has no such image); the decode must refuse it.
constexpr int64_t PIXELS_MAX_BYTES = int64_t{64} << 20;

inline std::unique_ptr<uint8_t[]> makePixels(FuzzInput &in, const DecodeSetup &s, size_t &bytes) {
    int64_t pitch = s.packed ? packedPitch(s.width) : (s.stride > 0 ? s.stride : bytesPerPixel(s.format) * s.width);
    if (pitch * s.height > PIXELS_MAX_BYTES) {
        bytes = 0;
        return nullptr;
    }
    bytes = static_cast<size_t>(pitch * s.height);
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[bytes]);
    size_t count = 0;
    const uint8_t *source = in.rest(count);
    for (size_t i = 0; i < bytes; ++i) pixels[i] = count > 0 ? source[i % count] : 0xff;
    return pixels;
}

inline std::vector<SeenSymbol> decodeOnce(vyko_handle h, const DecodeSetup &s) {
    CallbackLog log;
    log.handle = h;
    if (s.failAt > 0) setAllocationFailure(s.failAt);
    vyko_status status = vyko_Decode(h, reinterpret_cast<uintptr_t>(&log));
    if (s.failAt > 0) setAllocationFailure(0);
    VYKO_FUZZ_CHECK(knownStatus(status), "decode returned an unknown status");
    // A decode that ran out of time delivers what it found before, if anything.
    VYKO_FUZZ_CHECK(status == VYKO_STATUS_TIMED_OUT || (status == VYKO_STATUS_OK) == !log.symbols.empty(),
                    "status OK exactly when a callback was made");
    uint32_t after = 1;
    VYKO_FUZZ_CHECK(vyko_Get(h, VYKO_PROP_RESULT_SYMBOLOGY, &after) == VYKO_STATUS_OK && after == 0,
                    "a result is still readable after the decode");
    return log.symbols;
}

// Runs one input; returns the symbols of its first decode.
inline std::vector<SeenSymbol> decodeInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    const long liveBefore = allocationsLive();
    vyko_handle h = 0;
    if (vyko_Create(&h) != VYKO_STATUS_OK) return {};
    DecodeSetup s;
    describeImage(in, h, s);
    setRegion(in, h, s);
    setSymbologies(in, h);
    uint8_t extras = in.byte();
    s.decodeTwice = extras & 1;
    if (((extras >> 1) & 7) == 7) s.failAt = 1 + in.u16() % 4000;
    vyko_Set(h, VYKO_PROP_RESULT_CALLBACK, reinterpret_cast<vyko_value>(&recordSymbol));
    size_t bytes = 0;
    std::unique_ptr<uint8_t[]> pixels = makePixels(in, s, bytes);
    vyko_Set(h, VYKO_PROP_IMAGE_PIXELS, reinterpret_cast<vyko_value>(pixels.get()));
    const std::vector<uint8_t> original(pixels.get(), pixels.get() + bytes);
    std::vector<SeenSymbol> first = decodeOnce(h, s);
    VYKO_FUZZ_CHECK(bytes == 0 || std::memcmp(original.data(), pixels.get(), bytes) == 0,
                    "the decode wrote into the host's pixels");
    if (s.decodeTwice) {
        // Settings persist and the engine keeps no state between decodes
        // that changes what it finds: the same image gives the same symbols.
        std::vector<SeenSymbol> second = decodeOnce(h, s);
        if (s.failAt == 0) VYKO_FUZZ_CHECK(first == second, "a second decode of the same image differs");
    }
    vyko_Destroy(h);
    VYKO_FUZZ_CHECK(allocationsLive() == liveBefore, "engine blocks still live after Destroy");
    return first;
}

inline int runDecodeInput(const uint8_t *data, size_t size) {
    decodeInput(data, size);
    return 0;
}

} // namespace vyko::fuzz
