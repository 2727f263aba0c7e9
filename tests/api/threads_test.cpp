// Eight threads, one handle each, decoding the same mixed set of images over
// and over: every decode must give exactly what one thread alone gets. The
// engine keeps no state shared between handles beyond its handle table, the
// allocation counters and the diagnostics block; the ThreadSanitizer build
// (VYKO_TSAN, scripts/test --tsan) runs this test to check that claim.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/render.h"
#include "vyko.h"

#if VYKO_HAVE_ZINT

namespace vyko::test {
namespace {

constexpr int THREAD_COUNT = 8;
constexpr int ROUNDS_PER_THREAD = 3;

struct Seen {
    uint32_t symbology = 0;
    uint32_t modifier = 0;
    int32_t rotated = 0;
    int32_t corners[8] = {};
    std::string data;

    bool operator==(const Seen &o) const {
        if (symbology != o.symbology || modifier != o.modifier || rotated != o.rotated || data != o.data) return false;
        for (int i = 0; i < 8; ++i)
            if (corners[i] != o.corners[i]) return false;
        return true;
    }
};

struct Outcome {
    vyko_status status = 0;
    std::vector<Seen> symbols;
    bool operator==(const Outcome &o) const { return status == o.status && symbols == o.symbols; }
};

void VYKO_CDECL collect(vyko_handle handle, uintptr_t arg) {
    auto *outcome = reinterpret_cast<Outcome *>(arg);
    Seen seen;
    int32_t length = 0;
    vyko_Get(handle, VYKO_PROP_RESULT_SYMBOLOGY, &seen.symbology);
    vyko_Get(handle, VYKO_PROP_RESULT_MODIFIER, &seen.modifier);
    vyko_Get(handle, VYKO_PROP_RESULT_ROTATED, &seen.rotated);
    vyko_Get(handle, VYKO_PROP_RESULT_CORNERS, seen.corners);
    vyko_Get(handle, VYKO_PROP_RESULT_DATA_LENGTH, &length);
    if (length > 0) {
        std::vector<char> data(static_cast<size_t>(length));
        vyko_Get(handle, VYKO_PROP_RESULT_DATA, data.data());
        seen.data.assign(data.data(), static_cast<size_t>(length) - 1);
    }
    outcome->symbols.push_back(seen);
}

// One image of the set, in the host's layout, and how the host decodes it.
struct Case {
    std::string name;
    int width = 0, height = 0, stride = 0;
    int format = VYKO_PIXEL_GREY;
    int inputFlags = 0;
    std::vector<uint8_t> pixels;
    int rotationMode = VYKO_ROTATION_NONE;
};

Case greyCase(const std::string &name, const GreyImage &image, int rotationMode = VYKO_ROTATION_NONE) {
    return {name, image.width, image.height, image.width, VYKO_PIXEL_GREY, 0, image.pixels, rotationMode};
}

GreyImage onPage(const GreyImage &symbol, int width, int height) {
    GreyImage page = blankPage(width, height);
    placeOnPage(page, symbol, (width - symbol.width) / 2, (height - symbol.height) / 2);
    return page;
}

GreyImage rendered(int zint, const std::string &data, double module, int option1 = -1, int option2 = 0) {
    RenderOptions o;
    o.moduleSize = module;
    o.barHeight = zint == BARCODE_PDF417 ? 0 : 50;
    o.option1 = option1;
    o.option2 = option2;
    return renderSymbol(zint, data, o);
}

std::vector<Case> makeCases() {
    std::vector<Case> cases;
    cases.push_back(greyCase("code128", onPage(rendered(BARCODE_CODE128, "THREADS 128", 2.0), 360, 140)));
    cases.push_back(greyCase("ean13", onPage(rendered(BARCODE_EANX, "590123412345", 2.0), 300, 140)));
    cases.push_back(greyCase("code39", onPage(rendered(BARCODE_CODE39, "CODE39 T", 2.0), 400, 140)));
    cases.push_back(greyCase("itf", onPage(rendered(BARCODE_C25INTER, "12345670", 2.0), 300, 140)));
    cases.push_back(greyCase("codabar", onPage(rendered(BARCODE_CODABAR, "A40156B", 2.0), 300, 140)));
    cases.push_back(greyCase("qr", onPage(rendered(BARCODE_QRCODE, "one handle per thread", 3.0), 200, 200)));
    cases.push_back(greyCase("datamatrix", onPage(rendered(BARCODE_DATAMATRIX, "THREADS", 4.0), 160, 160)));
    cases.push_back(greyCase("pdf417", onPage(rendered(BARCODE_PDF417, "PDF417 in threads", 2.0, 2, 3), 360, 200)));
    // The rotated pass and its buffers, several symbols on one page, and
    // the host formats that the driver converts first.
    cases.push_back(greyCase("vertical", rotate90(onPage(rendered(BARCODE_CODE128, "UPRIGHT", 2.0), 280, 120), 1),
                             VYKO_ROTATION_FALLBACK));
    GreyImage mixed = blankPage(480, 300);
    placeOnPage(mixed, rendered(BARCODE_CODE128, "MIXED", 2.0), 10, 10);
    placeOnPage(mixed, rendered(BARCODE_EANX, "400638133393", 2.0), 10, 150);
    placeOnPage(mixed, rendered(BARCODE_QRCODE, "mixed page", 3.0), 300, 60);
    cases.push_back(greyCase("mixed", mixed));
    RgbImage rgb = toBgr(onPage(rendered(BARCODE_CODE128, "BGR HOST", 2.0), 300, 120), 90);
    cases.push_back({"bgr", rgb.width, rgb.height, rgb.stride, rgb.pixelFormat, 0, rgb.pixels});
    BitonalImage packed = packBitonal(onPage(rendered(BARCODE_EANX, "9638507", 2.0), 240, 120));
    cases.push_back({"packed", packed.width, packed.height, packed.stride, VYKO_PIXEL_BITONAL,
                     VYKO_INPUT_PACKED_BITONAL, packed.pixels});
    for (const Case &c : cases) EXPECT_FALSE(c.pixels.empty()) << c.name << " did not render";
    return cases;
}

// Every setting a decode depends on is set again: settings persist on the
// handle, and the previous image must leave nothing behind.
// (Input flags accumulate on a handle; the packed flag only matters for the
// bitonal case, the one that sets it.)
Outcome decode(vyko_handle handle, const Case &c) {
    std::vector<std::pair<uint32_t, vyko_value>> properties = {
        {VYKO_PROP_IMAGE_WIDTH, c.width},
        {VYKO_PROP_IMAGE_HEIGHT, c.height},
        {VYKO_PROP_IMAGE_STRIDE, c.stride},
        {VYKO_PROP_PIXEL_FORMAT, c.format},
        {VYKO_PROP_IMAGE_PIXELS, reinterpret_cast<vyko_value>(c.pixels.data())},
        {VYKO_PROP_RESOLUTION_X, 200},
        {VYKO_PROP_RESOLUTION_Y, 200},
        {VYKO_PROP_ROTATION_MODE, c.rotationMode},
        {VYKO_PROP_RESULT_CALLBACK, reinterpret_cast<vyko_value>(&collect)},
    };
    if (c.inputFlags != 0) properties.push_back({VYKO_PROP_INPUT_FLAGS, c.inputFlags});
    Outcome outcome;
    for (const auto &[id, value] : properties) {
        if (vyko_Set(handle, id, value) != VYKO_STATUS_OK) {
            outcome.status = 1; // never a real status: shows as a mismatch
            return outcome;
        }
    }
    outcome.status = vyko_Decode(handle, reinterpret_cast<uintptr_t>(&outcome));
    return outcome;
}

vyko_handle createEnabled() {
    vyko_handle handle = 0;
    if (vyko_Create(&handle) != VYKO_STATUS_OK) return 0;
    for (uint32_t id : allEnables()) vyko_Set(handle, id, 1);
    return handle;
}

struct ThreadReport {
    int decodes = 0;
    std::vector<std::string> mismatches;
};

// One thread: its own handle, made again every round so that creation and
// destruction overlap with the other threads' decodes; each thread starts
// at another image.
void work(int index, const std::vector<Case> &cases, const std::vector<Outcome> &expected,
          std::atomic<int> &ready, ThreadReport &report) {
    ready.fetch_add(1);
    while (ready.load() < THREAD_COUNT) std::this_thread::yield();
    for (int round = 0; round < ROUNDS_PER_THREAD; ++round) {
        vyko_handle handle = createEnabled();
        if (handle == 0) {
            report.mismatches.push_back("no handle");
            return;
        }
        for (size_t k = 0; k < cases.size(); ++k) {
            size_t i = (k + static_cast<size_t>(index)) % cases.size();
            Outcome got = decode(handle, cases[i]);
            ++report.decodes;
            if (!(got == expected[i]))
                report.mismatches.push_back(cases[i].name + " in round " + std::to_string(round));
        }
        vyko_Destroy(handle);
    }
}

TEST(ApiThreads, EightHandlesDecodeAsOneThreadDoes) {
    const std::vector<Case> cases = makeCases();
    std::vector<Outcome> expected;
    vyko_handle handle = createEnabled();
    ASSERT_NE(handle, 0u);
    for (const Case &c : cases) expected.push_back(decode(handle, c));
    vyko_Destroy(handle);
    // The linear ones decode today; the others are compared whatever they give.
    for (const char *name : {"code128", "ean13", "code39", "itf", "codabar", "vertical", "mixed", "bgr", "packed"}) {
        for (size_t i = 0; i < cases.size(); ++i) {
            if (cases[i].name != name) continue;
            EXPECT_EQ(expected[i].status, VYKO_STATUS_OK) << name;
        }
    }

    std::atomic<int> ready{0};
    std::vector<ThreadReport> reports(THREAD_COUNT);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREAD_COUNT; ++t)
        threads.emplace_back(work, t, std::cref(cases), std::cref(expected), std::ref(ready), std::ref(reports[t]));
    for (std::thread &t : threads) t.join();
    for (int t = 0; t < THREAD_COUNT; ++t) {
        EXPECT_EQ(reports[t].decodes, ROUNDS_PER_THREAD * static_cast<int>(cases.size())) << "thread " << t;
        for (const std::string &m : reports[t].mismatches) ADD_FAILURE() << "thread " << t << ": " << m;
    }
}

} // namespace
} // namespace vyko::test

#endif // VYKO_HAVE_ZINT
