// A stand-in for libvyko.so that the command-line test loads in place of the
// engine (LD_LIBRARY_PATH): it logs every property the tool sets, reads every
// pixel it is given (so the sanitizers see a buffer smaller than described),
// and delivers the results listed in a file, so that the tool's settings and
// its output can be checked before the real decoders exist.
//
//   VYKO_FAKE_LOG      file the calls are appended to
//   VYKO_FAKE_RESULTS  one result per line:
//                      SYMBOLOGY MODIFIER ROTATED X0 Y0 X1 Y1 X2 Y2 X3 Y3 HEXDATA
//                      (numbers as strtoul base 0 reads them, HEXDATA "-" for none)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vyko.h"

namespace {

// One parsed line of the results file. data holds the decoded bytes without a terminating NUL.
struct FakeResult {
    uint32_t symbology = 0;
    uint32_t modifier = 0;
    int32_t rotated = 0;
    int32_t corners[8] = {};
    std::string data;
};

// What vyko_Set recorded for the coming decode. pixels and callback are the caller's addresses,
// not copies, so the image must stay alive until vyko_Decode returns. current is set only while
// vyko_Decode is delivering results and points into a vector local to it.
struct FakeState {
    vyko_result_callback callback = nullptr;
    int32_t width = 0, height = 0, stride = 0, format = 0;
    const uint8_t *pixels = nullptr;
    const FakeResult *current = nullptr;
    int32_t maxSymbols = 16;
};

constexpr int32_t FAKE_SEQUENCE_INDEX = 2;
constexpr int32_t FAKE_SEQUENCE_COUNT = 3;
constexpr char FAKE_FILE_ID[] = "001002";
// sizeof counts the terminating NUL, so the length is 7 for six digits, in line with the data
// length reported by vyko_Get.
constexpr int32_t FAKE_FILE_ID_LENGTH = sizeof FAKE_FILE_ID;

// Per thread: the command decodes on several threads, one handle each.
thread_local FakeState fakeState;

// Opens in append mode and closes again for each line, so no line waits in a buffer between calls.
// Does nothing when the variable is unset or the file cannot be opened.
void logLine(const std::string &line) {
    const char *path = std::getenv("VYKO_FAKE_LOG");
    if (path == nullptr) return;
    if (std::FILE *file = std::fopen(path, "a")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

std::string hexId(uint32_t id) {
    // "0x", eight digits and the NUL take 11 bytes. The fixed width keeps log lines uniform: 26
    // becomes 0x0000001a.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", id);
    return text;
}

// Reads the file afresh at each decode. An unset variable or an unreadable file gives no results,
// which vyko_Decode reports as a failure.
std::vector<FakeResult> readResults() {
    std::vector<FakeResult> results;
    const char *path = std::getenv("VYKO_FAKE_RESULTS");
    if (path == nullptr) return results;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        // These two are read as text first because extracting straight into an integer would not
        // accept the 0x form that strtoul does.
        std::string symbology, modifier, hex;
        FakeResult result;
        fields >> symbology >> modifier >> result.rotated;
        for (int32_t &corner : result.corners) fields >> corner;
        fields >> hex;
        // Skips blank lines and lines with a missing or malformed field, which is why a result
        // without data needs the "-" placeholder.
        if (!fields) continue;
        result.symbology = static_cast<uint32_t>(std::strtoul(symbology.c_str(), nullptr, 0));
        result.modifier = static_cast<uint32_t>(std::strtoul(modifier.c_str(), nullptr, 0));
        // Takes two digits per byte: "4142" gives "AB". The bound i + 1 < size leaves out an
        // unpaired last digit.
        for (size_t i = 0; hex != "-" && i + 1 < hex.size(); i += 2) {
            result.data += static_cast<char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
        }
        results.push_back(result);
    }
    return results;
}

// Keeps just the properties that this engine acts on later. Other ids pass through without effect
// here, though vyko_Set still logs them.
void recordImageProperty(uint32_t id, vyko_value value) {
    switch (id) {
    case VYKO_PROP_IMAGE_WIDTH: fakeState.width = static_cast<int32_t>(value); break;
    case VYKO_PROP_IMAGE_HEIGHT: fakeState.height = static_cast<int32_t>(value); break;
    case VYKO_PROP_IMAGE_STRIDE: fakeState.stride = static_cast<int32_t>(value); break;
    case VYKO_PROP_PIXEL_FORMAT: fakeState.format = static_cast<int32_t>(value); break;
    case VYKO_PROP_IMAGE_PIXELS: fakeState.pixels = reinterpret_cast<const uint8_t *>(value); break;
    case VYKO_PROP_RESULT_CALLBACK: fakeState.callback = reinterpret_cast<vyko_result_callback>(value); break;
    case VYKO_PROP_MAX_SYMBOLS: fakeState.maxSymbols = static_cast<int32_t>(value); break;
    default: break;
    }
}

} // namespace

extern "C" {

VYKO_EXPORT vyko_status VYKO_CALL vyko_Create(vyko_handle *handleOut) {
    if (handleOut == nullptr) return VYKO_STATUS_NULL_POINTER;
    // Clears whatever an earlier handle on this thread left behind. As the state belongs to the
    // thread and not to the handle, a second vyko_Create before the first handle is finished would
    // wipe its settings.
    fakeState = FakeState{};
    *handleOut = 1;
    logLine("create");
    return VYKO_STATUS_OK;
}

VYKO_EXPORT vyko_status VYKO_CALL vyko_Destroy(vyko_handle) {
    return VYKO_STATUS_OK;
}

VYKO_EXPORT vyko_status VYKO_CALL vyko_Set(vyko_handle, uint32_t id, vyko_value value) {
    recordImageProperty(id, value);
    std::string shown = std::to_string(value);
    // Addresses change from run to run, so a fixed word keeps the log comparable.
    if (id == VYKO_PROP_IMAGE_PIXELS || id == VYKO_PROP_RESULT_CALLBACK) shown = "address";
    if (id == VYKO_PROP_REGION_OF_INTEREST) {
        // The value is a pointer to four int32_t, read during the call and logged in order, for
        // example "10,20,300,200".
        const auto *region = reinterpret_cast<const int32_t *>(value);
        shown = std::to_string(region[0]) + "," + std::to_string(region[1]) + "," + std::to_string(region[2]) + "," +
                std::to_string(region[3]);
    }
    logLine("set " + hexId(id) + " " + shown);
    return VYKO_STATUS_OK;
}

VYKO_EXPORT vyko_status VYKO_CALL vyko_Get(vyko_handle, uint32_t id, void *valueOut) {
    const FakeResult *result = fakeState.current;
    if (valueOut == nullptr) return VYKO_STATUS_NULL_POINTER;
    // Answered before the check for a current result, so this property can be read outside the
    // callback, unlike those below.
    if (id == VYKO_PROP_GET_MAX_SYMBOLS) {
        std::memcpy(valueOut, &fakeState.maxSymbols, 4);
        return VYKO_STATUS_OK;
    }
    if (result == nullptr) return VYKO_STATUS_FAILED;
    // Counts the terminating NUL, so "AB" reports 3 and an empty result 1. The caller needs a
    // buffer of this size before asking for the data. Copying by length also carries zero bytes
    // inside the data.
    const int32_t length = static_cast<int32_t>(result->data.size()) + 1;
    switch (id) {
    case VYKO_PROP_RESULT_SYMBOLOGY: std::memcpy(valueOut, &result->symbology, 4); break;
    case VYKO_PROP_RESULT_MODIFIER: std::memcpy(valueOut, &result->modifier, 4); break;
    case VYKO_PROP_RESULT_ROTATED: std::memcpy(valueOut, &result->rotated, 4); break;
    case VYKO_PROP_RESULT_DATA_LENGTH: std::memcpy(valueOut, &length, 4); break;
    case VYKO_PROP_RESULT_DATA: std::memcpy(valueOut, result->data.c_str(), static_cast<size_t>(length)); break;
    case VYKO_PROP_RESULT_CORNERS: std::memcpy(valueOut, result->corners, sizeof result->corners); break;
    // Structured append: the same made-up sequence fields for every result.
    case VYKO_PROP_RESULT_SEQUENCE_INDEX: std::memcpy(valueOut, &FAKE_SEQUENCE_INDEX, 4); break;
    case VYKO_PROP_RESULT_SEQUENCE_COUNT: std::memcpy(valueOut, &FAKE_SEQUENCE_COUNT, 4); break;
    case VYKO_PROP_RESULT_FILE_ID_LENGTH: std::memcpy(valueOut, &FAKE_FILE_ID_LENGTH, 4); break;
    case VYKO_PROP_RESULT_FILE_ID: std::memcpy(valueOut, FAKE_FILE_ID, sizeof FAKE_FILE_ID); break;
    default: return VYKO_STATUS_UNKNOWN_PROPERTY;
    }
    return VYKO_STATUS_OK;
}

// Reads the image, logs the call, then runs the callback once per result, on the calling thread,
// so that vyko_Get finds the result in the same thread's state.
VYKO_EXPORT vyko_status VYKO_CALL vyko_Decode(vyko_handle handle, uintptr_t callbackArg) {
    // One byte per pixel for grey, three for the other formats. Only these bytes are read, not the
    // row padding: 21 of a 24-byte stride for 7 pixels of three channels.
    const int32_t rowBytes = fakeState.width * (fakeState.format == VYKO_PIXEL_GREY ? 1 : 3);
    uint32_t sum = 0;
    for (int32_t y = 0; y < fakeState.height; ++y) {
        for (int32_t x = 0; x < rowBytes; ++x) sum += fakeState.pixels[y * fakeState.stride + x];
    }
    // The mean makes the pixel reads count towards the output and shows whether the right image
    // arrived. An empty image logs 0, which avoids a division by zero.
    logLine("decode " + std::to_string(fakeState.width) + "x" + std::to_string(fakeState.height) + " stride " +
            std::to_string(fakeState.stride) + " format " + std::to_string(fakeState.format) + " mean " +
            std::to_string(fakeState.width > 0 && fakeState.height > 0
                               ? sum / static_cast<uint32_t>(rowBytes * fakeState.height)
                               : 0));
    // Must outlive the loop, because current points at its elements.
    const std::vector<FakeResult> results = readResults();
    for (const FakeResult &result : results) {
        fakeState.current = &result;
        fakeState.callback(handle, callbackArg);
    }
    // Cleared before the vector goes away, so a later vyko_Get returns VYKO_STATUS_FAILED and does
    // not follow a dangling pointer.
    fakeState.current = nullptr;
    return results.empty() ? VYKO_STATUS_FAILED : VYKO_STATUS_OK;
}

} // extern "C"
