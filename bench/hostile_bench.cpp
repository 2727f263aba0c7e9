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
#include <sys/resource.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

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
    std::vector<double> times, cpuTimes;
    CaseResult result;
    for (int i = 0; i < repetitions; ++i) {
        result.symbols = 0;
        auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuMs();
        vyko_Decode(h, reinterpret_cast<uintptr_t>(&result.symbols));
        cpuTimes.push_back(threadCpuMs() - cpuStart);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    vyko_Destroy(h);
    std::sort(times.begin(), times.end());
    std::sort(cpuTimes.begin(), cpuTimes.end());
    result.medianMs = times[times.size() / 2];
    result.medianCpuMs = cpuTimes[cpuTimes.size() / 2];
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

} // namespace

int main(int argc, char **argv) {
    std::vector<int> sizes = {2000, 8000};
    std::vector<HostileFamily> families;
    int repetitions = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--sizes") == 0) {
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
            std::fprintf(stderr, "usage: %s [--sizes A,B] [--families LIST] [--repetitions N] [--disable LIST]\n", argv[0]);
            return 2;
        }
    }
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
