// Decode benchmarks: one vyko_Decode per iteration on a 2000 x 1500 grey page
// with light noise, optionally carrying one symbol rendered with libzint.
// The cases are rows of benchCases(); add a row to add a benchmark. Each case
// runs $VYKO_BENCH_REPETITIONS times (default 9) and reports the mean,
// median and spread.
#include <benchmark/benchmark.h>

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
#endif
    };
    return cases;
}

// The page, with the case's symbol (if any) centred on it; empty when the
// symbol cannot be made.
GreyImage makePage(const BenchCase &bench, std::string &error) {
    GreyImage page = blankPage(BENCH_PAGE_WIDTH, BENCH_PAGE_HEIGHT, BENCH_PAGE_GREY);
    if (bench.zintSymbology != BENCH_NO_SYMBOL) {
#if VYKO_HAVE_ZINT
        RenderOptions options;
        options.moduleSize = bench.moduleSize;
        options.option2 = bench.option2;
        options.option3 = bench.option3;
        RenderInfo info;
        GreyImage symbol = renderSymbol(bench.zintSymbology, bench.data, options, &info);
        if (symbol.empty()) {
            error = "zint: " + info.error;
            return {};
        }
        placeOnPage(page, symbol, (page.width - symbol.width) / 2, (page.height - symbol.height) / 2);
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

// The tokenizer alone on the middle line of the Code 128 page.
void runTokenizer(benchmark::State &state) {
    std::string error;
    BenchCase bench{"tokenizer", BENCH_NO_SYMBOL, "", 0, {}};
#if VYKO_HAVE_ZINT
    bench = {"tokenizer", BARCODE_CODE128, "VYKO-BENCH-128", 2.0, {}};
#endif
    GreyImage page = makePage(bench, error);
    std::vector<uint8_t *> rows(static_cast<size_t>(page.height));
    for (int y = 0; y < page.height; ++y) rows[static_cast<size_t>(y)] = page.row(y);
    vyko::ImageDescription image{};
    image.width = page.width;
    image.height = page.height;
    image.stride = page.width;
    image.pixels = page.pixels.data();
    image.rowTable = rows.data();
    image.rowTableRows = page.height;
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

// Registered from the case table rather than with BENCHMARK() so that the
// table alone decides what runs.
int main(int argc, char **argv) {
    for (const BenchCase &bench : benchCases()) {
        benchmark::RegisterBenchmark(bench.name, [&bench](benchmark::State &state) { runDecode(state, bench); })
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(benchRepetitions())
            ->ReportAggregatesOnly(true)
            ->UseRealTime();
    }
    benchmark::RegisterBenchmark("tokenizer/one_line", runTokenizer)
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(benchRepetitions())
        ->ReportAggregatesOnly(true)
        ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
