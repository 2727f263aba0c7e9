// The properties harness: arbitrary sequences of vyko_Set, vyko_Get,
// vyko_Decode, vyko_Destroy and vyko_Create on two handle slots, read from
// the fuzzer's bytes one operation at a time.
//
// Handles are drawn from the live ones, destroyed ones, neighbours of them
// and random numbers; property ids from the known ones, their neighbours and
// random numbers; values from the range edges and at random. The harness
// keeps the host's side of the contract: a property that takes an address
// gets one of a buffer the harness owns (the region of interest four int32,
// the pixels a buffer that covers the described image when a decode runs,
// the diagnostics block a static block, the callback a real function), and
// vyko_Get gets an output of the size the property writes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "api/handles.h"
#include "core/context.h"
#include "core/memory.h"
#include "decode_harness.h"
#include "fuzz_input.h"
#include "vyko.h"

namespace vyko::fuzz {

constexpr uint32_t KNOWN_PROPERTIES[] = {
    VYKO_PROP_DIAGNOSTICS_BLOCK, VYKO_PROP_RESULT_CALLBACK, VYKO_PROP_HOST_VALUE_B, VYKO_PROP_HOST_VALUE_A,
    VYKO_PROP_IMAGE_HEIGHT, VYKO_PROP_IMAGE_WIDTH, VYKO_PROP_SCAN_ROW, VYKO_PROP_IMAGE_PIXELS,
    VYKO_PROP_IMAGE_STRIDE, VYKO_PROP_DARK_THRESHOLD, VYKO_PROP_LIGHT_THRESHOLD, VYKO_PROP_STACKED_THRESHOLD,
    VYKO_PROP_ROTATION_MODE, VYKO_PROP_PIXEL_FORMAT, VYKO_PROP_RESOLUTION_X, VYKO_PROP_RESOLUTION_Y,
    VYKO_PROP_INPUT_FLAGS, VYKO_PROP_MAX_SYMBOLS, VYKO_PROP_REGION_OF_INTEREST, VYKO_PROP_MAX_CHARACTERS,
    VYKO_PROP_QUIET_ZONE_TOLERANCE, VYKO_PROP_DEADLINE_MS, VYKO_PROP_STACKED_MODULE_SIZE, VYKO_PROP_MATRIX_LEVEL,
    VYKO_PROP_MATRIX_OPTION_A, VYKO_PROP_MATRIX_OPTION_B, VYKO_PROP_SCAN_LINE_SPACING, VYKO_PROP_MATRIX_RETRY,
    VYKO_PROP_MATRIX_INVERT_MODE, VYKO_PROP_MATRIX_MODULE_SIZE, VYKO_PROP_CODABAR_ENABLE,
    VYKO_PROP_CODABAR_VERIFY_CHECK, VYKO_PROP_CODABAR_KEEP_CHECK, VYKO_PROP_CODABAR_KEEP_START_STOP,
    VYKO_PROP_CODE128_ENABLE, VYKO_PROP_CODE128_APPEND_CHECK, VYKO_PROP_CODE39_ENABLE,
    VYKO_PROP_CODE39_VERIFY_CHECK, VYKO_PROP_CODE39_FULL_ASCII, VYKO_PROP_CODE39_KEEP_CHECK,
    VYKO_PROP_CODE39_KEEP_START_STOP, VYKO_PROP_CODE39_CODE32, VYKO_PROP_EAN_ENABLE, VYKO_PROP_EAN_OPTION_6, VYKO_PROP_EAN_OPTION_5,
    VYKO_PROP_EAN_KEEP_CHECK, VYKO_PROP_ITF_ENABLE, VYKO_PROP_ITF_VERIFY_CHECK, VYKO_PROP_ITF_OPTION_5,
    VYKO_PROP_ITF_KEEP_CHECK, VYKO_PROP_QR_ENABLE, VYKO_PROP_QR_KEEP_IDENTIFIER, VYKO_PROP_PDF417_ENABLE,
    VYKO_PROP_DATAMATRIX_ENABLE, VYKO_PROP_RESULT_SYMBOLOGY, VYKO_PROP_RESULT_DATA_LENGTH,
    VYKO_PROP_RESULT_MODIFIER, VYKO_PROP_RESULT_RESERVED, VYKO_PROP_RESULT_DATA, VYKO_PROP_RESULT_CORNERS,
    VYKO_PROP_GET_DARK_THRESHOLD, VYKO_PROP_GET_LIGHT_THRESHOLD, VYKO_PROP_GET_STACKED_THRESHOLD,
    VYKO_PROP_VERSION, VYKO_PROP_RESULT_ROTATED, VYKO_PROP_GET_MAX_SYMBOLS,
};
constexpr int KNOWN_PROPERTY_COUNT = static_cast<int>(sizeof KNOWN_PROPERTIES / sizeof KNOWN_PROPERTIES[0]);

// Decodes run only on images up to this size, to keep an input fast.
constexpr int64_t PROPERTY_DECODE_MAX_BYTES = int64_t{1} << 21;
constexpr int32_t PROPERTY_DECODE_MAX_SIDE = 1024;
constexpr int PROPERTY_MAX_OPERATIONS = 256;
constexpr int DIAGNOSTICS_WORDS = 64;
// The height property allocates a row table of 8 bytes a row at once. Above
// this height the sanitizer's shadow of that table alone passes the fuzzer's
// memory limit; the larger heights are left to the unit tests.
constexpr int32_t PROPERTY_MAX_HEIGHT = 1 << 26;

// Process-wide like the pointer the engine keeps to it.
inline uint32_t gFuzzDiagnostics[DIAGNOSTICS_WORDS];

struct HandleSlot {
    vyko_handle handle = 0;
    std::vector<uint8_t> pixels; // the buffer this slot's PIXELS property names
    int32_t roi[4] = {};
    bool pixelsGiven = false;    // PIXELS names `pixels`
};

struct PropertySession {
    HandleSlot slots[2];
    vyko_handle destroyed = 0; // the latest destroyed handle
    uint8_t fill = 0;          // pixel content
    int delivered = 0;         // symbols the callbacks saw
};

// A handle value, and the slot whose live handle it is (-1 for none).
inline vyko_handle pickHandle(FuzzInput &in, PropertySession &s, int &owner) {
    uint8_t b = in.byte();
    vyko_handle live = s.slots[b & 1].handle;
    vyko_handle h = 0;
    switch ((b >> 1) % 8) {
    case 0: case 1: case 2: h = live; break;
    case 3: h = 0; break;
    case 4: h = s.destroyed; break;
    case 5: h = live ^ (1u << 12); break; // the same slot of the table, another generation
    case 6: h = live + 1; break;
    default: h = in.u32(); break;
    }
    owner = h == 0 ? -1 : h == s.slots[0].handle ? 0 : h == s.slots[1].handle ? 1 : -1;
    return h;
}

inline uint32_t pickProperty(FuzzInput &in) {
    uint8_t b = in.byte();
    uint32_t id = KNOWN_PROPERTIES[in.byte() % KNOWN_PROPERTY_COUNT];
    switch (b % 8) {
    case 0: return id + 1;
    case 1: return id - 1;
    case 2: return in.u32();
    case 3: return id ^ (1u << (in.byte() % 32));
    default: return id;
    }
}

inline bool takesAddress(uint32_t id) {
    return id == VYKO_PROP_DIAGNOSTICS_BLOCK || id == VYKO_PROP_RESULT_CALLBACK || id == VYKO_PROP_IMAGE_PIXELS ||
           id == VYKO_PROP_REGION_OF_INTEREST;
}

// The value a host may give: an address of its own for the address
// properties (or null), any 32-bit number for the others.
inline vyko_value pickValue(FuzzInput &in, HandleSlot &slot, uint32_t id) {
    bool null = (in.byte() % 8) == 0;
    switch (id) {
    case VYKO_PROP_DIAGNOSTICS_BLOCK: return null ? 0 : reinterpret_cast<vyko_value>(gFuzzDiagnostics);
    case VYKO_PROP_RESULT_CALLBACK: return null ? 0 : reinterpret_cast<vyko_value>(&recordSymbol);
    case VYKO_PROP_IMAGE_PIXELS:
        slot.pixelsGiven = !null;
        if (slot.pixels.empty()) slot.pixels.assign(1, 0xff);
        return null ? 0 : reinterpret_cast<vyko_value>(slot.pixels.data());
    case VYKO_PROP_REGION_OF_INTEREST:
        for (int32_t &v : slot.roi) v = (in.byte() & 1) ? fuzzValue(in) : in.range(0, 700);
        return null ? 0 : reinterpret_cast<vyko_value>(slot.roi);
    default: return fuzzValue(in);
    }
}

inline void checkRoundTrip(vyko_handle h, uint32_t id, int32_t value, vyko_status status) {
    if (status == VYKO_STATUS_BAD_HANDLE) return;
    int32_t read = 0;
    if (id == VYKO_PROP_MAX_SYMBOLS && status == VYKO_STATUS_OK) {
        VYKO_FUZZ_CHECK(vyko_Get(h, VYKO_PROP_GET_MAX_SYMBOLS, &read) == VYKO_STATUS_OK && read == value,
                        "max symbols does not read back");
    }
    if (id == VYKO_PROP_DARK_THRESHOLD && status == VYKO_STATUS_OK) {
        VYKO_FUZZ_CHECK(vyko_Get(h, VYKO_PROP_GET_DARK_THRESHOLD, &read) == VYKO_STATUS_OK &&
                            read == (value == -1 ? 80 : value),
                        "dark threshold does not read back");
    }
}

inline void opSet(FuzzInput &in, PropertySession &s) {
    int owner = -1;
    vyko_handle h = pickHandle(in, s, owner);
    uint32_t id = pickProperty(in);
    HandleSlot scratch; // buffers for a handle that is not live: the engine must not keep them
    vyko_value value = pickValue(in, owner >= 0 ? s.slots[owner] : scratch, id);
    if (takesAddress(id) && owner < 0 && contextFromHandle(h) != nullptr) return;
    if (id == VYKO_PROP_IMAGE_HEIGHT && value > PROPERTY_MAX_HEIGHT) value = PROPERTY_MAX_HEIGHT;
    vyko_status status = vyko_Set(h, id, value);
    VYKO_FUZZ_CHECK(knownStatus(status), "set returned an unknown status");
    if (contextFromHandle(h) == nullptr) VYKO_FUZZ_CHECK(status == VYKO_STATUS_BAD_HANDLE, "set on a dead handle");
    if (!takesAddress(id)) checkRoundTrip(h, id, static_cast<int32_t>(value), status);
}

// Output of the size the property writes: the data's own length, eight
// int32 for the corners, one int32 otherwise.
inline void opGet(FuzzInput &in, PropertySession &s) {
    int owner = -1;
    vyko_handle h = pickHandle(in, s, owner);
    uint32_t id = pickProperty(in);
    if (in.byte() % 16 == 0) {
        vyko_status status = vyko_Get(h, id, nullptr);
        VYKO_FUZZ_CHECK(status == VYKO_STATUS_BAD_HANDLE || status == VYKO_STATUS_NULL_POINTER,
                        "get without an output");
        return;
    }
    size_t bytes = sizeof(int32_t);
    if (id == VYKO_PROP_RESULT_CORNERS) bytes = 8 * sizeof(int32_t);
    if (id == VYKO_PROP_RESULT_DATA) {
        int32_t length = 0;
        vyko_Get(h, VYKO_PROP_RESULT_DATA_LENGTH, &length);
        bytes = length > 0 ? static_cast<size_t>(length) : 1;
    }
    std::unique_ptr<uint8_t[]> out(new uint8_t[bytes]());
    vyko_status status = vyko_Get(h, id, out.get());
    VYKO_FUZZ_CHECK(knownStatus(status), "get returned an unknown status");
    if (contextFromHandle(h) == nullptr) VYKO_FUZZ_CHECK(status == VYKO_STATUS_BAD_HANDLE, "get on a dead handle");
    if (id == VYKO_PROP_VERSION && status == VYKO_STATUS_OK) {
        int32_t version = 0;
        std::memcpy(&version, out.get(), sizeof version);
        VYKO_FUZZ_CHECK(version == VYKO_VERSION_NUMBER, "version");
    }
}

// The bytes the engine may read for the handle's description, or -1 when it
// refuses the description before reading any pixel.
inline int64_t describedBytes(const ImageDescription &image) {
    if (image.width <= 0 || image.height <= 0 || image.stride <= 0 || image.pixelFormat < 0 || image.pixels == nullptr)
        return -1;
    bool packed = image.pixelFormat == VYKO_PIXEL_BITONAL && (image.inputFlags & VYKO_INPUT_PACKED_BITONAL);
    if (packed) return packedPitch(image.width) * image.height;
    if (int64_t{image.stride} < bytesPerPixel(image.pixelFormat) * image.width) return -1;
    return int64_t{image.stride} * image.height;
}

// The modules of Code 128 "FUZZ" (start B, four characters, check, stop).
constexpr char FUZZ_CODE128[] = "1101001000010001100010110111011101110110001011101100010101100010001100011101011";
constexpr int32_t FUZZ_QUIET_MODULES = 12;

// Paints the slot's buffer for the described image: fill & 3 == 0 a fixed
// texture, else the Code 128 symbol with modules of that many pixels on
// every row, from column (fill >> 2) % 32 on; in the host's pixel format.
inline void paintPixels(const ImageDescription &image, std::vector<uint8_t> &pixels, uint8_t fill) {
    const int32_t module = fill & 3;
    const int32_t symbolModules = static_cast<int32_t>(sizeof FUZZ_CODE128) - 1;
    auto light = [&](int32_t x, size_t i) {
        if (module == 0) return (i * 7 + fill) % 251 >= 120;
        int32_t m = (x - (fill >> 2) % 32) / module - FUZZ_QUIET_MODULES;
        return m < 0 || m >= symbolModules || FUZZ_CODE128[m] == '0';
    };
    bool packed = image.pixelFormat == VYKO_PIXEL_BITONAL && (image.inputFlags & VYKO_INPUT_PACKED_BITONAL);
    int64_t pitch = packed ? packedPitch(image.width) : image.stride;
    int64_t bpp = bytesPerPixel(image.pixelFormat);
    std::fill(pixels.begin(), pixels.end(), packed ? 0 : 0xff);
    for (int64_t y = 0; y < image.height; ++y) {
        uint8_t *row = pixels.data() + y * pitch;
        for (int32_t x = 0; x < image.width; ++x) {
            bool on = light(x, static_cast<size_t>(y * pitch + x));
            if (packed) {
                if (on) row[x / 8] = static_cast<uint8_t>(row[x / 8] | (0x80 >> (x % 8)));
            } else {
                for (int64_t c = 0; c < bpp; ++c) row[x * bpp + c] = on ? 0xff : 0;
            }
        }
    }
}

// A host decodes only an image it holds: the slot's buffer is made to cover
// the described image (and named again, it may have moved), or the decode is
// not run when the description is larger than the harness wants to hold.
inline void opDecode(FuzzInput &in, PropertySession &s) {
    int owner = -1;
    vyko_handle h = pickHandle(in, s, owner);
    DecoderContext *context = contextFromHandle(h);
    if (context != nullptr && owner < 0) return;
    if (context != nullptr) {
        HandleSlot &slot = s.slots[owner];
        const ImageDescription &image = *context->image;
        int64_t bytes = describedBytes(image);
        if (bytes > 0) {
            if (!slot.pixelsGiven || image.pixels != slot.pixels.data()) return;
            if (bytes > PROPERTY_DECODE_MAX_BYTES || image.width > PROPERTY_DECODE_MAX_SIDE ||
                image.height > PROPERTY_DECODE_MAX_SIDE)
                return;
            if (static_cast<int64_t>(slot.pixels.size()) < bytes) {
                slot.pixels.assign(static_cast<size_t>(bytes), 0);
                vyko_Set(h, VYKO_PROP_IMAGE_PIXELS, reinterpret_cast<vyko_value>(slot.pixels.data()));
            }
            paintPixels(image, slot.pixels, s.fill);
        }
    }
    CallbackLog log;
    log.handle = h;
    vyko_status status = vyko_Decode(h, reinterpret_cast<uintptr_t>(&log));
    VYKO_FUZZ_CHECK(knownStatus(status), "decode returned an unknown status");
    // A decode that ran out of time delivers what it found before, if anything.
    VYKO_FUZZ_CHECK(status == VYKO_STATUS_TIMED_OUT || (status == VYKO_STATUS_OK) == !log.symbols.empty(),
                    "status OK exactly when a callback was made");
    if (context == nullptr) VYKO_FUZZ_CHECK(status == VYKO_STATUS_FAILED, "decode on a dead handle");
    s.delivered += static_cast<int>(log.symbols.size());
}

inline void opLifecycle(FuzzInput &in, PropertySession &s) {
    uint8_t b = in.byte();
    HandleSlot &slot = s.slots[b & 1];
    switch ((b >> 1) % 4) {
    case 0: { // destroy and create again
        if (slot.handle != 0) VYKO_FUZZ_CHECK(vyko_Destroy(slot.handle) == VYKO_STATUS_OK, "destroy a live handle");
        s.destroyed = slot.handle;
        slot = HandleSlot{};
        vyko_Create(&slot.handle);
        break;
    }
    case 1: { // destroy something else: dead, null, random
        vyko_handle h = (b & 0x80) ? s.destroyed : in.u32();
        if (h == s.slots[0].handle || h == s.slots[1].handle) return;
        vyko_status status = vyko_Destroy(h);
        VYKO_FUZZ_CHECK(status == VYKO_STATUS_NULL_POINTER, "destroy of a handle that is not live");
        break;
    }
    case 2: { // create into a slot that is not zero
        vyko_handle h = slot.handle != 0 ? slot.handle : 1;
        VYKO_FUZZ_CHECK(vyko_Create(&h) == VYKO_STATUS_FAILED, "create into a used slot");
        VYKO_FUZZ_CHECK(vyko_Create(nullptr) == VYKO_STATUS_NULL_POINTER, "create without a slot");
        break;
    }
    default: s.fill = in.byte(); break;
    }
}

// The next operation runs with the n-th allocation from now failing.
inline void opWithFailure(FuzzInput &in, PropertySession &s);

using PropertyOperation = void (*)(FuzzInput &in, PropertySession &s);
constexpr PropertyOperation PROPERTY_OPERATIONS[] = {opSet, opSet, opSet, opGet, opGet, opDecode, opLifecycle,
                                                     opWithFailure};
constexpr int PROPERTY_OPERATION_COUNT =
    static_cast<int>(sizeof PROPERTY_OPERATIONS / sizeof PROPERTY_OPERATIONS[0]);

inline void opWithFailure(FuzzInput &in, PropertySession &s) {
    long failAt = 1 + in.byte() % 64;
    PropertyOperation next = PROPERTY_OPERATIONS[in.byte() % (PROPERTY_OPERATION_COUNT - 1)];
    setAllocationFailure(failAt);
    next(in, s);
    setAllocationFailure(0);
}

// Runs one input; returns the number of symbols delivered.
inline int propertiesInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    const long liveBefore = allocationsLive();
    int delivered = 0;
    {
        PropertySession s;
        for (HandleSlot &slot : s.slots) vyko_Create(&slot.handle);
        for (int n = 0; n < PROPERTY_MAX_OPERATIONS && in.remaining() > 0; ++n)
            PROPERTY_OPERATIONS[in.byte() % PROPERTY_OPERATION_COUNT](in, s);
        for (HandleSlot &slot : s.slots)
            if (slot.handle != 0) vyko_Destroy(slot.handle);
        delivered = s.delivered;
    }
    // The block is process-wide: the next input starts without one.
    setDiagnosticsBlock(nullptr);
    VYKO_FUZZ_CHECK(allocationsLive() == liveBefore, "engine blocks still live after Destroy");
    return delivered;
}

inline int runPropertiesInput(const uint8_t *data, size_t size) {
    propertiesInput(data, size);
    return 0;
}

} // namespace vyko::fuzz
