// Decode benchmarks: one vyko_Decode per iteration on a 2000 x 1500 grey page
// with light noise, optionally carrying one symbol rendered with libzint.
// The cases are rows of benchCases(); add a row to add a benchmark. Each case
// runs $VYKO_BENCH_REPETITIONS times (default 9) and reports the mean,
// median and spread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/context.h"
#include "runs/tokenizer.h"
#include "render.h"
#include "vyko.h"

using namespace vyko::test;

namespace {

constexpr int BENCH_PAGE_WIDTH = 2000;
constexpr int BENCH_PAGE_HEIGHT = 1500;
constexpr uint8_t BENCH_PAGE_GREY = 200;
constexpr int BENCH_NOISE_AMPLITUDE = 4;
constexpr uint64_t BENCH_NOISE_SEED = 0x76796B6F; // "vyko"
constexpr int BENCH_DEFAULT_REPETITIONS = 9;
constexpr int BENCH_NO_SYMBOL = 0;

struct BenchCase {
    const char *name;
    int zintSymbology;    // BENCH_NO_SYMBOL for an empty page
    const char *data;     // the symbol's content
    double moduleSize;    // pixels per module of the symbol
    std::vector<uint32_t> enables; // empty: every symbology
    int option2 = 0;      // zint's option_2 / option_3: version, size, columns, rows
    int option3 = 0;
    // A dim print: dark modules of this grey on a page lit from lightLeft at
    // its left edge to lightRight at its right (0: the plain page).
    uint8_t dark = 0;
    int lightLeft = 0;
    int lightRight = 0;
};

// Symbol cases name their symbology with zint's BARCODE_ constants, so they
// go inside #if VYKO_HAVE_ZINT, e.g.
//   {"code128_page", BARCODE_CODE128, "VYKO-BENCH-128", 2.0, {VYKO_PROP_CODE128_ENABLE}},
const std::vector<uint32_t> LINEAR_ENABLES = {VYKO_PROP_CODE128_ENABLE, VYKO_PROP_CODE39_ENABLE,
                                               VYKO_PROP_ITF_ENABLE, VYKO_PROP_CODABAR_ENABLE,
                                               VYKO_PROP_EAN_ENABLE};

const std::vector<uint32_t> QR_ONLY = {VYKO_PROP_QR_ENABLE};
const std::vector<uint32_t> DATAMATRIX_ONLY = {VYKO_PROP_DATAMATRIX_ENABLE};
const std::vector<uint32_t> PDF417_ONLY = {VYKO_PROP_PDF417_ENABLE};
const std::vector<uint32_t> PDF417_AND_LINEAR = {VYKO_PROP_PDF417_ENABLE, VYKO_PROP_CODE128_ENABLE,
                                                 VYKO_PROP_CODE39_ENABLE, VYKO_PROP_ITF_ENABLE,
                                                 VYKO_PROP_CODABAR_ENABLE, VYKO_PROP_EAN_ENABLE};

const char *const BENCH_TEXT = "vyko benchmark: the quick brown fox jumps over the lazy dog 0123456789";

const std::vector<BenchCase> &benchCases() {
    static const std::vector<BenchCase> cases = {
        {"empty_page/all_symbologies", BENCH_NO_SYMBOL, "", 0, {}},
        {"empty_page/linear", BENCH_NO_SYMBOL, "", 0, LINEAR_ENABLES},
        {"empty_page/qr", BENCH_NO_SYMBOL, "", 0, QR_ONLY},
        {"empty_page/datamatrix", BENCH_NO_SYMBOL, "", 0, DATAMATRIX_ONLY},
        {"empty_page/pdf417", BENCH_NO_SYMBOL, "", 0, PDF417_ONLY},
        {"empty_page/pdf417_and_linear", BENCH_NO_SYMBOL, "", 0, PDF417_AND_LINEAR},
#if VYKO_HAVE_ZINT
        {"code128_page/linear", BARCODE_CODE128, "VYKO-BENCH-128", 2.0, LINEAR_ENABLES},
        {"ean13_page/linear", BARCODE_EANX, "590123412345", 2.0, LINEAR_ENABLES},
        {"qr_v4_page/qr", BARCODE_QRCODE, "VYKO QR version 4", 4.0, QR_ONLY, 4},
        {"qr_v20_page/qr", BARCODE_QRCODE, BENCH_TEXT, 3.0, QR_ONLY, 20},
        {"datamatrix_24x24_page/datamatrix", BARCODE_DATAMATRIX, "VYKO DM 24", 4.0, DATAMATRIX_ONLY, 8},
        {"datamatrix_64x64_page/datamatrix", BARCODE_DATAMATRIX, BENCH_TEXT, 3.0, DATAMATRIX_ONLY, 16},
        {"pdf417_10x5_page/pdf417", BARCODE_PDF417, "VYKO PDF417 10 x 5", 2.0, PDF417_ONLY, 5, 10},
        {"pdf417_40x20_page/pdf417", BARCODE_PDF417, BENCH_TEXT, 2.0, PDF417_ONLY, 20, 40},
        {"pdf417_10x5_page/pdf417_and_linear", BARCODE_PDF417, "VYKO PDF417 10 x 5", 2.0, PDF417_AND_LINEAR, 5,
         10},
        {"pdf417_low_contrast_page/pdf417", BARCODE_PDF417, BENCH_TEXT, 4.0, PDF417_ONLY, 10, 30, 90, 130, 160},
#endif
    };
    return cases;
}

// The page, with the case's symbol (if any) centred on it; empty when the
// symbol cannot be made.
GreyImage makePage(const BenchCase &bench, std::string &error) {
    GreyImage page = blankPage(BENCH_PAGE_WIDTH, BENCH_PAGE_HEIGHT, BENCH_PAGE_GREY);
    if (bench.lightLeft > 0)
        for (int y = 0; y < page.height; ++y)
            for (int x = 0; x < page.width; ++x)
                page.set(x, y,
                         static_cast<uint8_t>(bench.lightLeft + (bench.lightRight - bench.lightLeft) * x / page.width));
    if (bench.zintSymbology != BENCH_NO_SYMBOL) {
#if VYKO_HAVE_ZINT
        RenderOptions options;
        options.moduleSize = bench.moduleSize;
        options.option2 = bench.option2;
        options.option3 = bench.option3;
        if (bench.dark > 0) options.dark = bench.dark;
        RenderInfo info;
        GreyImage symbol = renderSymbol(bench.zintSymbology, bench.data, options, &info);
        if (symbol.empty()) {
            error = "zint: " + info.error;
            return {};
        }
        // On a lit page the symbol's white shows the page's light instead.
        placeOnPage(page, symbol, (page.width - symbol.width) / 2, (page.height - symbol.height) / 2,
                    bench.lightLeft > 0);
#else
        error = "built without libzint";
        return {};
#endif
    }
    addNoise(page, BENCH_NOISE_AMPLITUDE, BENCH_NOISE_SEED);
    return page;
}

void VYKO_CDECL countSymbol(vyko_handle, uintptr_t callbackArg) { ++*reinterpret_cast<int *>(callbackArg); }

vyko_status configureHandle(vyko_handle handle, const GreyImage &page, const BenchCase &bench) {
    std::vector<std::pair<uint32_t, intptr_t>> properties = {
        {VYKO_PROP_IMAGE_WIDTH, page.width},
        {VYKO_PROP_IMAGE_HEIGHT, page.height},
        {VYKO_PROP_IMAGE_STRIDE, page.width},
        {VYKO_PROP_IMAGE_PIXELS, reinterpret_cast<intptr_t>(page.pixels.data())},
        {VYKO_PROP_PIXEL_FORMAT, VYKO_PIXEL_GREY},
        {VYKO_PROP_RESOLUTION_X, 200},
        {VYKO_PROP_RESOLUTION_Y, 200},
        {VYKO_PROP_RESULT_CALLBACK, reinterpret_cast<intptr_t>(&countSymbol)},
    };
    for (uint32_t id : bench.enables.empty() ? allEnables() : bench.enables) properties.emplace_back(id, 1);
    for (const auto &[id, value] : properties)
        if (vyko_status status = vyko_Set(handle, id, value); status != VYKO_STATUS_OK) return status;
    return VYKO_STATUS_OK;
}

void runDecode(benchmark::State &state, const BenchCase &bench) {
    std::string error;
    GreyImage page = makePage(bench, error);
    if (page.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    vyko_handle handle = 0;
    if (vyko_Create(&handle) != VYKO_STATUS_OK || configureHandle(handle, page, bench) != VYKO_STATUS_OK) {
        if (handle) vyko_Destroy(handle);
        state.SkipWithError("cannot set up the decoder handle");
        return;
    }
    int found = 0;
    for (auto _ : state) {
        found = 0;
        vyko_status status = vyko_Decode(handle, reinterpret_cast<uintptr_t>(&found));
        benchmark::DoNotOptimize(status);
    }
    vyko_Destroy(handle);
    state.counters["symbols"] = found;
}

// Photos without a symbol: one iteration decodes every photo of the
// corpus's falsepositives-1 once (the corpus is found as the tests find
// it; without it the case is skipped). Counters: the mean and the worst of
// the photos' median decode times.
constexpr const char *BENCH_PHOTO_SET = "falsepositives-1";
constexpr int BENCH_MIN_SIDE = 64;

struct PhotoCase {
    const char *name;
    std::vector<uint32_t> enables; // empty: every symbology
};

const std::vector<PhotoCase> &photoCases() {
    static const std::vector<PhotoCase> cases = {
        {"photos_without_symbol/datamatrix", DATAMATRIX_ONLY},
        {"photos_without_symbol/all_symbologies", {}},
    };
    return cases;
}

void runPhotos(benchmark::State &state, const PhotoCase &photos) {
    std::vector<GreyImage> pages;
    for (const CorpusItem &item : corpusSet(BENCH_PHOTO_SET)) {
        GreyImage photo = loadGrey(item.imagePath);
        if (photo.empty()) continue;
        // The engine takes images of 64 x 64 and more; smaller ones go on a
        // white page, as the vyko command puts them.
        GreyImage page = blankPage(std::max(photo.width, BENCH_MIN_SIDE), std::max(photo.height, BENCH_MIN_SIDE));
        placeOnPage(page, photo, 0, 0);
        pages.push_back(std::move(page));
    }
    if (pages.empty()) {
        state.SkipWithError(("no photos: " + corpusDir() + "/" + BENCH_PHOTO_SET + " not found").c_str());
        return;
    }
    std::vector<vyko_handle> handles(pages.size(), 0);
    const BenchCase bench{photos.name, BENCH_NO_SYMBOL, "", 0, photos.enables};
    bool ready = true;
    for (size_t i = 0; i < pages.size(); ++i)
        ready = ready && vyko_Create(&handles[i]) == VYKO_STATUS_OK &&
                configureHandle(handles[i], pages[i], bench) == VYKO_STATUS_OK;
    std::vector<std::vector<double>> times(pages.size());
    int found = 0;
    for (auto _ : state) {
        if (!ready) break;
        for (size_t i = 0; i < pages.size(); ++i) {
            const auto start = std::chrono::steady_clock::now();
            vyko_status status = vyko_Decode(handles[i], reinterpret_cast<uintptr_t>(&found));
            benchmark::DoNotOptimize(status);
            times[i].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    }
    for (vyko_handle handle : handles)
        if (handle) vyko_Destroy(handle);
    if (!ready) {
        state.SkipWithError("cannot set up the decoder handles");
        return;
    }
    double sum = 0, worst = 0;
    for (std::vector<double> &t : times) {
        std::nth_element(t.begin(), t.begin() + t.size() / 2, t.end());
        sum += t[t.size() / 2];
        worst = std::max(worst, t[t.size() / 2]);
    }
    state.counters["photos"] = static_cast<double>(pages.size());
    state.counters["mean_ms"] = sum / static_cast<double>(pages.size());
    state.counters["worst_ms"] = worst;
    state.counters["symbols"] = found;
}

// The tokenizer alone on the middle line of the Code 128 page.
void runTokenizer(benchmark::State &state) {
    std::string error;
    BenchCase bench{"tokenizer", BENCH_NO_SYMBOL, "", 0, {}};
#if VYKO_HAVE_ZINT
    bench = {"tokenizer", BARCODE_CODE128, "VYKO-BENCH-128", 2.0, {}};
#endif
    GreyImage page = makePage(bench, error);
    vyko::ImageDescription image{};
    image.width = page.width;
    image.height = page.height;
    image.stride = page.width;
    image.pixels = page.pixels.data();
    image.pixelFormat = VYKO_PIXEL_GREY;
    std::vector<vyko::ScanToken> tokens(static_cast<size_t>(page.width));
    std::vector<uint8_t> profile(static_cast<size_t>(page.width));
    vyko::ScanBand band{20, 10, 1, 1};
    int32_t count = 0;
    for (auto _ : state) {
        vyko::ScanLine line{0, page.height / 2, page.width - 1, page.height / 2, 7, 80, 150};
        vyko::tokenizeScanline(line, image, band, tokens.data(), page.width, &count, profile.data(),
                               vyko::greyPresence);
        benchmark::DoNotOptimize(count);
    }
    state.counters["tokens"] = count;
}

int benchRepetitions() {
    const char *env = std::getenv("VYKO_BENCH_REPETITIONS");
    int repetitions = env ? std::atoi(env) : 0;
    return repetitions > 0 ? repetitions : BENCH_DEFAULT_REPETITIONS;
}

} // namespace

// Every case runs its repetitions and reports their aggregates in real time.
template <typename Fn> void registerCase(const char *name, benchmark::TimeUnit unit, Fn fn) {
    benchmark::RegisterBenchmark(name, fn)
        ->Unit(unit)
        ->Repetitions(benchRepetitions())
        ->ReportAggregatesOnly(true)
        ->UseRealTime();
}

// Registered from the case table rather than with BENCHMARK() so that the
// table alone decides what runs.
int main(int argc, char **argv) {
    for (const BenchCase &bench : benchCases())
        registerCase(bench.name, benchmark::kMillisecond,
                     [&bench](benchmark::State &state) { runDecode(state, bench); });
    for (const PhotoCase &photos : photoCases())
        registerCase(photos.name, benchmark::kMillisecond,
                     [&photos](benchmark::State &state) { runPhotos(state, photos); });
    registerCase("tokenizer/one_line", benchmark::kMicrosecond, runTokenizer);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
