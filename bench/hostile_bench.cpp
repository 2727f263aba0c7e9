// Scaling benchmark: one vyko_Decode, every symbology enabled and rotation
// mode 2, of each hostile page family at two sizes (2000 and 8000 pixels
// square by default). Each case runs in a child process of its own so that
// its peak resident memory can be read: the figure reported is the peak
// during the decodes above what the process held with the page painted.
// Prints the median decode time (wall clock and the decoding thread's CPU
// time, which a loaded machine does not inflate), the peak, and per family
// the ratio
// time(large) / ((large / small)^2 * time(small)): 1 means time linear in
// the pixels.
// --disable names symbologies left off (e.g. datamatrix), so that the time and
// memory of the other stages can be told apart.
//   vyko_hostile_bench [--sizes 2000,8000] [--families bars,noise,...] [--repetitions N]
//                      [--disable datamatrix,qr,...]
//
// --pages PATH[,PATH...] replays fuzz inputs of the pages target instead
// (files, or every file of a directory): each expands to its page through
// fuzz/pages_harness.h, as the fuzzer and the regression test expand it, and
// is decoded with the symbologies and rotation mode it names (less
// --disable). Per file: the page size, the median wall and CPU time of one
// decode, the CPU nanoseconds per pixel, and "over" past --bound (default
// 62.5 ns, 4 s for an 8000 x 8000 page). --breakdown also times each file
// without each of Data Matrix, QR, PDF417 and the linear symbologies (those
// it enables), and prints the share of the CPU time each one costs.
//   vyko_hostile_bench --pages fuzz/pending/pages [--repetitions N] [--disable LIST]
//                      [--breakdown] [--bound NS]
#include <sys/resource.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../fuzz/pages_harness.h"
#include "hostile_pages.h"
#include "render.h"
#include "vyko.h"

using namespace vyko::test;

namespace {

struct CaseResult {
    double medianMs = -1;
    double medianCpuMs = -1; // of the decoding thread: what a loaded machine does not inflate
    double peakBytesPerPixel = -1;
    int symbols = 0;
};

long maxResidentKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct SymbologyName {
    const char *name;
    uint32_t enable;
};
constexpr SymbologyName SYMBOLOGY_NAMES[] = {
    {.name = "codabar", .enable = VYKO_PROP_CODABAR_ENABLE},  {.name = "code128", .enable = VYKO_PROP_CODE128_ENABLE},
    {.name = "code39", .enable = VYKO_PROP_CODE39_ENABLE},    {.name = "ean", .enable = VYKO_PROP_EAN_ENABLE},
    {.name = "itf", .enable = VYKO_PROP_ITF_ENABLE},          {.name = "qr", .enable = VYKO_PROP_QR_ENABLE},
    {.name = "pdf417", .enable = VYKO_PROP_PDF417_ENABLE},    {.name = "datamatrix", .enable = VYKO_PROP_DATAMATRIX_ENABLE},
};

std::vector<uint32_t> disabled;

void VYKO_CDECL countSymbol(vyko_handle, uintptr_t arg) { ++*reinterpret_cast<int *>(arg); }

struct Timing {
    double medianMs = 0, medianCpuMs = 0;
    int symbols = 0; // of the last decode
};

// Decodes the handle's image `repetitions` times (at least once).
Timing timeDecodes(vyko_handle h, int repetitions) {
    std::vector<double> times, cpuTimes;
    Timing t;
    for (int i = 0; i < std::max(1, repetitions); ++i) {
        t.symbols = 0;
        auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuMs();
        vyko_Decode(h, reinterpret_cast<uintptr_t>(&t.symbols));
        cpuTimes.push_back(threadCpuMs() - cpuStart);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    std::sort(cpuTimes.begin(), cpuTimes.end());
    t.medianMs = times[times.size() / 2];
    t.medianCpuMs = cpuTimes[cpuTimes.size() / 2];
    return t;
}

// Runs in the child: paints the page, decodes it, writes the result to fd.
void runCase(HostileFamily family, int side, int repetitions, int fd) {
    HostilePage page{family, side, side, side, 3, 0x76796B6F};
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[static_cast<size_t>(side) * side]);
    paintHostilePage(page, pixels.get());
    vyko_handle h = 0;
    vyko_Create(&h);
    vyko_Set(h, VYKO_PROP_IMAGE_WIDTH, side);
    vyko_Set(h, VYKO_PROP_IMAGE_HEIGHT, side);
    vyko_Set(h, VYKO_PROP_IMAGE_STRIDE, side);
    vyko_Set(h, VYKO_PROP_PIXEL_FORMAT, VYKO_PIXEL_GREY);
    vyko_Set(h, VYKO_PROP_IMAGE_PIXELS, reinterpret_cast<vyko_value>(pixels.get()));
    vyko_Set(h, VYKO_PROP_RESOLUTION_X, 200);
    vyko_Set(h, VYKO_PROP_RESOLUTION_Y, 200);
    vyko_Set(h, VYKO_PROP_ROTATION_MODE, VYKO_ROTATION_FALLBACK);
    for (uint32_t id : allEnables())
        if (std::find(disabled.begin(), disabled.end(), id) == disabled.end()) vyko_Set(h, id, 1);
    vyko_Set(h, VYKO_PROP_RESULT_CALLBACK, reinterpret_cast<vyko_value>(&countSymbol));
    long before = maxResidentKb();
    const Timing timing = timeDecodes(h, repetitions);
    vyko_Destroy(h);
    CaseResult result;
    result.symbols = timing.symbols;
    result.medianMs = timing.medianMs;
    result.medianCpuMs = timing.medianCpuMs;
    result.peakBytesPerPixel = static_cast<double>(maxResidentKb() - before) * 1024.0 / (double(side) * side);
    ssize_t written = write(fd, &result, sizeof result);
    (void)written;
}

CaseResult measure(HostileFamily family, int side, int repetitions) {
    int fds[2];
    CaseResult result;
    if (pipe(fds) != 0) return result;
    std::fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        runCase(family, side, repetitions, fds[1]);
        _exit(0);
    }
    close(fds[1]);
    if (child > 0) {
        if (read(fds[0], &result, sizeof result) != static_cast<ssize_t>(sizeof result)) result = CaseResult{};
        waitpid(child, nullptr, 0);
    }
    close(fds[0]);
    return result;
}

std::vector<std::string> splitList(const char *text) {
    std::vector<std::string> items;
    std::string item;
    for (const char *p = text;; ++p) {
        if (*p == ',' || *p == 0) {
            if (!item.empty()) items.push_back(item);
            item.clear();
            if (*p == 0) break;
        } else {
            item += *p;
        }
    }
    return items;
}

// ---- Replay of fuzz pages ----------------------------------------------------------

constexpr uint8_t LINEAR_ENABLES = 0x1f; // codabar, code128, code39, ean, itf: SYMBOLOGY_ENABLES bits 0-4
struct EnableGroup {
    const char *name;
    uint8_t bits;
};
constexpr EnableGroup ENABLE_GROUPS[] = {
    {.name = "dm", .bits = 0x80}, {.name = "qr", .bits = 0x20}, {.name = "pdf417", .bits = 0x40},
    {.name = "linear", .bits = LINEAR_ENABLES},
};

uint8_t disabledBits() {
    uint8_t bits = 0;
    for (int i = 0; i < 8; ++i)
        if (std::find(disabled.begin(), disabled.end(), vyko::fuzz::SYMBOLOGY_ENABLES[i]) != disabled.end())
            bits |= static_cast<uint8_t>(1u << i);
    return bits;
}

Timing timePage(const vyko::fuzz::ExpandedPage &page, uint8_t enables, int repetitions) {
    vyko_handle h = 0;
    if (vyko_Create(&h) != VYKO_STATUS_OK) return {};
    vyko::fuzz::configurePage(h, page, enables);
    vyko_Set(h, VYKO_PROP_RESULT_CALLBACK, reinterpret_cast<vyko_value>(&countSymbol));
    const Timing t = timeDecodes(h, repetitions);
    vyko_Destroy(h);
    return t;
}

std::vector<std::filesystem::path> pageFiles(const char *list) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (const std::string &item : splitList(list)) {
        std::error_code error;
        if (fs::is_directory(item, error)) {
            std::vector<fs::path> inDir;
            for (const auto &entry : fs::directory_iterator(item, error))
                if (entry.is_regular_file()) inDir.push_back(entry.path());
            std::sort(inDir.begin(), inDir.end());
            files.insert(files.end(), inDir.begin(), inDir.end());
        } else if (fs::is_regular_file(item, error)) {
            files.emplace_back(item);
        } else {
            std::fprintf(stderr, "no such file or directory: %s\n", item.c_str());
        }
    }
    return files;
}

int replayPages(const char *list, int repetitions, bool breakdown, double boundNs) {
    const std::vector<std::filesystem::path> files = pageFiles(list);
    if (files.empty()) return 2;
    const uint8_t off = disabledBits();
    std::printf("%-44s %11s %10s %10s %8s %4s", "file", "page", "median ms", "cpu ms", "ns/px", "syms");
    if (breakdown)
        for (const EnableGroup &g : ENABLE_GROUPS) std::printf(" %7s", g.name);
    std::printf("\n");
    int over = 0;
    std::vector<double> nsPerPixel;
    for (const std::filesystem::path &file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const vyko::fuzz::ExpandedPage page = vyko::fuzz::expandPagesInput(bytes.data(), bytes.size());
        const uint8_t enables = page.enables & static_cast<uint8_t>(~off);
        const Timing all = timePage(page, enables, repetitions);
        const double pixels = double(page.setup.page.width) * page.setup.page.height;
        const double ns = all.medianCpuMs * 1e6 / pixels;
        nsPerPixel.push_back(ns);
        char size[32];
        std::snprintf(size, sizeof size, "%dx%d", page.setup.page.width, page.setup.page.height);
        std::printf("%-44s %11s %10.1f %10.1f %8.1f %4d", file.filename().c_str(), size, all.medianMs,
                    all.medianCpuMs, ns, all.symbols);
        if (breakdown) {
            for (const EnableGroup &g : ENABLE_GROUPS) {
                if ((enables & g.bits) == 0) {
                    std::printf(" %7s", "-");
                    continue;
                }
                const Timing without = timePage(page, enables & static_cast<uint8_t>(~g.bits), repetitions);
                const double share = all.medianCpuMs > 0 ? 100.0 * (1.0 - without.medianCpuMs / all.medianCpuMs) : 0;
                std::printf(" %6.0f%%", share);
            }
        }
        if (ns > boundNs) {
            std::printf("  over");
            ++over;
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    std::sort(nsPerPixel.begin(), nsPerPixel.end());
    std::printf("%zu pages: median %.1f ns/px, worst %.1f ns/px; %d over %.1f ns/px\n", files.size(),
                nsPerPixel[nsPerPixel.size() / 2], nsPerPixel.back(), over, boundNs);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    std::vector<int> sizes = {2000, 8000};
    std::vector<HostileFamily> families;
    int repetitions = 3;
    const char *pages = nullptr;
    bool breakdown = false;
    double boundNs = 62.5;
    for (int i = 1; i < argc; i += 2) {
        if (std::strcmp(argv[i], "--breakdown") == 0) {
            breakdown = true;
            --i; // takes no value
        } else if (i + 1 >= argc) {
            std::fprintf(stderr, "%s needs a value\n", argv[i]);
            return 2;
        } else if (std::strcmp(argv[i], "--pages") == 0) {
            pages = argv[i + 1];
        } else if (std::strcmp(argv[i], "--bound") == 0) {
            boundNs = std::atof(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--sizes") == 0) {
            sizes.clear();
            for (const std::string &s : splitList(argv[i + 1])) sizes.push_back(std::atoi(s.c_str()));
        } else if (std::strcmp(argv[i], "--families") == 0) {
            for (const std::string &name : splitList(argv[i + 1]))
                for (int f = 0; f < HOSTILE_FAMILY_COUNT; ++f)
                    if (name == hostileFamilyName(static_cast<HostileFamily>(f)))
                        families.push_back(static_cast<HostileFamily>(f));
        } else if (std::strcmp(argv[i], "--disable") == 0) {
            for (const std::string &name : splitList(argv[i + 1]))
                for (const SymbologyName &s : SYMBOLOGY_NAMES)
                    if (name == s.name) disabled.push_back(s.enable);
        } else if (std::strcmp(argv[i], "--repetitions") == 0) {
            repetitions = std::max(1, std::atoi(argv[i + 1]));
        } else {
            std::fprintf(stderr,
                         "usage: %s [--sizes A,B] [--families LIST] [--repetitions N] [--disable LIST]\n"
                         "       %s --pages PATH[,PATH...] [--repetitions N] [--disable LIST] [--breakdown] [--bound NS]\n",
                         argv[0], argv[0]);
            return 2;
        }
    }
    if (pages) return replayPages(pages, repetitions, breakdown, boundNs);
    if (families.empty())
        for (int f = 0; f < HOSTILE_FAMILY_COUNT; ++f) families.push_back(static_cast<HostileFamily>(f));
    std::printf("%-14s %7s %12s %12s %14s %8s\n", "family", "side", "median ms", "cpu ms", "peak B/pixel",
                "symbols");
    for (HostileFamily family : families) {
        std::vector<CaseResult> results;
        for (int side : sizes) {
            CaseResult r = measure(family, side, repetitions);
            results.push_back(r);
            std::printf("%-14s %7d %12.1f %12.1f %14.2f %8d\n", hostileFamilyName(family), side, r.medianMs,
                        r.medianCpuMs, r.peakBytesPerPixel, r.symbols);
        }
        if (sizes.size() >= 2 && results.front().medianMs > 0) {
            double area = double(sizes.back()) * sizes.back() / (double(sizes.front()) * sizes.front());
            std::printf("%-14s scaling ratio %.2f (cpu %.2f)\n", hostileFamilyName(family),
                        results.back().medianMs / (area * results.front().medianMs),
                        results.back().medianCpuMs / (area * results.front().medianCpuMs));
        }
    }
    return 0;
}
