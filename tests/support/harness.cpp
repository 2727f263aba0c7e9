// End-to-end decode through the exported interface, and corpus access (see
// render.h). Kept apart from render.cpp, which must not need the engine.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "render.h"

namespace vyko::test {

namespace {

// The host's view of an image: what vyko_Set is told.
struct HostImage {
    int width, height, stride, pixelFormat, inputFlags;
    // Borrowed from the caller's image and not owned, so a HostImage must not outlive the image it
    // was built from.
    const uint8_t *pixels;
};

// Sent for both axes of every image, since HostImage carries no resolution of its own.
constexpr intptr_t TEST_RESOLUTION_DPI = 200;

// Runs as the engine's result callback. The callbackArg is the address of the vector that
// decodeHostImage handed to vyko_Decode, so the cast must match that type exactly. Each call
// appends one symbol.
void VYKO_CDECL collectResult(vyko_handle handle, uintptr_t callbackArg) {
    auto *found = reinterpret_cast<std::vector<FoundSymbol> *>(callbackArg);
    FoundSymbol symbol;
    // Both start at zero so that a property the engine leaves unwritten reads as absent, not as
    // garbage.
    int32_t length = 0, value = 0;
    vyko_Get(handle, VYKO_PROP_RESULT_SYMBOLOGY, &symbol.symbology);
    vyko_Get(handle, VYKO_PROP_RESULT_MODIFIER, &symbol.modifier);
    vyko_Get(handle, VYKO_PROP_RESULT_DATA_LENGTH, &length);
    vyko_Get(handle, VYKO_PROP_RESULT_ROTATED, &value);
    symbol.rotated = value;
    int32_t corners[8] = {};
    vyko_Get(handle, VYKO_PROP_RESULT_CORNERS, corners);
    std::copy(std::begin(corners), std::end(corners), symbol.corners);
    if (length > 0) {
        // One spare byte so that a missing terminator cannot run past the buffer.
        std::vector<char> data(static_cast<size_t>(length) + 1, '\0');
        vyko_Get(handle, VYKO_PROP_RESULT_DATA, data.data());
        // The reported length counts one byte beyond the data kept here. A length of 5 gives a
        // 6-byte buffer and a 4-character string, and a length of 1 gives an empty string.
        // Assigning by count keeps embedded zero bytes.
        symbol.data.assign(data.data(), static_cast<size_t>(length) - 1);
    }
    vyko_Get(handle, VYKO_PROP_RESULT_SEQUENCE_INDEX, &symbol.sequenceIndex);
    vyko_Get(handle, VYKO_PROP_RESULT_SEQUENCE_COUNT, &symbol.sequenceCount);
    // Cleared so that the data length read earlier cannot pass for a file ID length if this
    // property is not written.
    length = 0;
    vyko_Get(handle, VYKO_PROP_RESULT_FILE_ID_LENGTH, &length);
    if (length > 0) {
        std::vector<char> id(static_cast<size_t>(length) + 1, '\0');
        vyko_Get(handle, VYKO_PROP_RESULT_FILE_ID, id.data());
        symbol.fileId.assign(id.data(), static_cast<size_t>(length) - 1);
    }
    found->push_back(symbol);
}

vyko_status describeImage(vyko_handle handle, const HostImage &image) {
    // Every value travels as an integer, including the pixel address. The buffer stays with the
    // caller's image, which is alive for the whole decode.
    const PropertyList description = {
        {VYKO_PROP_IMAGE_WIDTH, image.width},
        {VYKO_PROP_IMAGE_HEIGHT, image.height},
        {VYKO_PROP_IMAGE_STRIDE, image.stride},
        {VYKO_PROP_IMAGE_PIXELS, reinterpret_cast<intptr_t>(image.pixels)},
        {VYKO_PROP_PIXEL_FORMAT, image.pixelFormat},
        {VYKO_PROP_RESOLUTION_X, TEST_RESOLUTION_DPI},
        {VYKO_PROP_RESOLUTION_Y, TEST_RESOLUTION_DPI},
    };
    for (const auto &[id, value] : description)
        if (vyko_status s = vyko_Set(handle, id, value); s != VYKO_STATUS_OK) return s;
    // With no flags the property is left untouched; of the decodeAll overloads, only the bitonal
    // one gets here with a nonzero value.
    if (image.inputFlags != 0) return vyko_Set(handle, VYKO_PROP_INPUT_FLAGS, image.inputFlags);
    return VYKO_STATUS_OK;
}

// Stops at the first property that is refused and returns its status. The extra properties follow
// the enables, so an entry that repeats an enable id is the later write. The callback is set last,
// so extraProps cannot displace collectResult.
vyko_status configure(vyko_handle handle, const HostImage &image, const std::vector<uint32_t> &enableProps,
                      const PropertyList &extraProps) {
    if (vyko_status s = describeImage(handle, image); s != VYKO_STATUS_OK) return s;
    for (uint32_t id : enableProps)
        if (vyko_status s = vyko_Set(handle, id, 1); s != VYKO_STATUS_OK) return s;
    for (const auto &[id, value] : extraProps)
        if (vyko_status s = vyko_Set(handle, id, value); s != VYKO_STATUS_OK) return s;
    return vyko_Set(handle, VYKO_PROP_RESULT_CALLBACK, reinterpret_cast<intptr_t>(&collectResult));
}

// Owns the handle from creation to destruction, and destroys it even when configuration or
// decoding fails. Symbols collected before a failed decode are still returned, so an empty or
// partial list is told apart from success only through statusOut, which may be null.
std::vector<FoundSymbol> decodeHostImage(const HostImage &image, const std::vector<uint32_t> &enableProps,
                                         const PropertyList &extraProps, vyko_status *statusOut) {
    std::vector<FoundSymbol> found;
    vyko_handle handle = 0;
    vyko_status status = vyko_Create(&handle);
    if (status == VYKO_STATUS_OK) {
        status = configure(handle, image, enableProps, extraProps);
        if (status == VYKO_STATUS_OK) status = vyko_Decode(handle, reinterpret_cast<uintptr_t>(&found));
        vyko_Destroy(handle);
    }
    if (statusOut) *statusOut = status;
    return found;
}

// Binary mode keeps the bytes as stored, with no newline translation. A file that cannot be opened
// yields an empty string.
std::string readFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

std::vector<FoundSymbol> decodeAll(const GreyImage &image, const std::vector<uint32_t> &enableProps,
                                   const PropertyList &extraProps, vyko_status *statusOut) {
    // Grey rows are one byte per pixel with no padding, so the stride equals the width: 100 pixels
    // wide means 100 bytes per row.
    HostImage host{image.width, image.height, image.width, VYKO_PIXEL_GREY, 0, image.pixels.data()};
    return decodeHostImage(host, enableProps, extraProps, statusOut);
}

std::vector<FoundSymbol> decodeAll(const RgbImage &image, const std::vector<uint32_t> &enableProps,
                                   const PropertyList &extraProps, vyko_status *statusOut) {
    // Stride and pixel format come from the image, so padded rows and different channel layouts
    // can be tested.
    HostImage host{image.width, image.height, image.stride, image.pixelFormat, 0, image.pixels.data()};
    return decodeHostImage(host, enableProps, extraProps, statusOut);
}

std::vector<FoundSymbol> decodeAll(const BitonalImage &image, const std::vector<uint32_t> &enableProps,
                                   const PropertyList &extraProps, vyko_status *statusOut) {
    HostImage host{image.width,           image.height,     image.stride, VYKO_PIXEL_BITONAL,
                   VYKO_INPUT_PACKED_BITONAL, image.pixels.data()};
    return decodeHostImage(host, enableProps, extraProps, statusOut);
}

// The list is built on the first call and lives until the program ends, so callers may hold the
// reference or pass it straight to decodeAll.
const std::vector<uint32_t> &allEnables() {
    static const std::vector<uint32_t> enables = {
        VYKO_PROP_CODABAR_ENABLE, VYKO_PROP_CODE128_ENABLE, VYKO_PROP_CODE39_ENABLE,
        VYKO_PROP_EAN_ENABLE,     VYKO_PROP_ITF_ENABLE,     VYKO_PROP_QR_ENABLE,
        VYKO_PROP_PDF417_ENABLE,  VYKO_PROP_DATAMATRIX_ENABLE,
    };
    return enables;
}

std::string corpusDir() {
    // The environment variable overrides the compiled-in path. Set but empty, it counts as unset.
    if (const char *env = std::getenv("VYKO_CORPUS"); env && *env) return env;
#ifdef VYKO_CORPUS_DIR
    return VYKO_CORPUS_DIR;
#else
    return "";
#endif
}

bool corpusAvailable() {
    std::error_code error;
    std::string dir = corpusDir();
    // The error_code overload reports a missing or unreadable path as false instead of throwing.
    return !dir.empty() && std::filesystem::is_directory(dir, error);
}

// A missing directory gives an empty list, because the iterator then starts at its end.
std::vector<CorpusItem> corpusSet(const std::string &setName) {
    std::vector<CorpusItem> items;
    std::error_code error;
    std::filesystem::path dir = std::filesystem::path(corpusDir()) / setName;
    for (const auto &entry : std::filesystem::directory_iterator(dir, error)) {
        // The comparison is case-sensitive, so a file ending in ".PNG" is skipped.
        if (entry.path().extension() != ".png") continue;
        CorpusItem item{entry.path().string(), "", false};
        // The first match wins: with a.png, a.txt and a.bin present, only a.txt is read. With
        // neither, hasExpected stays false, which keeps a missing expectation distinct from an
        // empty one.
        for (const char *extension : {".txt", ".bin"}) {
            std::filesystem::path expected = entry.path();
            expected.replace_extension(extension);
            if (!std::filesystem::exists(expected, error)) continue;
            item.expected = readFile(expected);
            item.hasExpected = true;
            break;
        }
        items.push_back(item);
    }
    // Directory iteration order is unspecified, so sorting by path makes test order repeatable.
    std::sort(items.begin(), items.end(),
              [](const CorpusItem &a, const CorpusItem &b) { return a.imagePath < b.imagePath; });
    return items;
}

} // namespace vyko::test
