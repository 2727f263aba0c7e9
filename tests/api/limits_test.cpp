// What bounds a decode: the host's deadline, the handle's in-use flag, and
// hostile pages that drive the searches hardest.
#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "api_fixture.h"
#include "support/hostile_pages.h"
#include "support/render.h"
#include "vyko.h"

using namespace vyko;
using namespace vyko::test;

namespace {

GreyImage hostilePage(HostileFamily family, int side, int module = 3) {
    GreyImage page = blankPage(side, side);
    paintHostilePage({family, side, side, side, module, 0x76796B6F}, page.pixels.data());
    return page;
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// CPU time of this thread: a loaded machine stretches the wall clock, not this.
double threadCpuMilliseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// ---- Hostile pages ----------------------------------------------------------

struct HostileCase {
    HostileFamily family;
    int module;
    int dpi = 200; // high resolutions change the engine's module size limits
};
void PrintTo(const HostileCase &c, std::ostream *out) {
    *out << hostileFamilyName(c.family) << " " << c.module << " " << c.dpi;
}

class HostilePages : public ::testing::TestWithParam<HostileCase> {};

// Every symbology and both rotation passes over a page that holds no
// symbol: nothing is read, and the status says no symbol.
TEST_P(HostilePages, GiveNoSymbol) {
    GreyImage page = hostilePage(GetParam().family, 400, GetParam().module);
    vyko_status status = VYKO_STATUS_OK;
    const int dpi = GetParam().dpi;
    std::vector<FoundSymbol> found = decodeAll(page, allEnables(),
                                               {{VYKO_PROP_ROTATION_MODE, VYKO_ROTATION_FALLBACK},
                                                {VYKO_PROP_RESOLUTION_X, dpi},
                                                {VYKO_PROP_RESOLUTION_Y, dpi}},
                                               &status);
    for (const FoundSymbol &s : found) ADD_FAILURE() << "read 0x" << std::hex << s.symbology << " " << s.data;
    EXPECT_TRUE(VYKO_STATUS_IS_NO_SYMBOL(status)) << std::hex << status;
}

const HostileCase HOSTILE_CASES[] = {
    {HostileFamily::Bars, 1},         {HostileFamily::Bars, 3},       {HostileFamily::FakeQrGrid, 3},
    {HostileFamily::FakeQrGrid, 5},   {HostileFamily::LShapeGrid, 3}, {HostileFamily::LShapeGrid, 4},
    {HostileFamily::Checkerboard, 1}, {HostileFamily::Checkerboard, 3}, {HostileFamily::Noise, 1},
    {HostileFamily::Noise, 2},        {HostileFamily::FakeQrGrid, 3, 1200}, {HostileFamily::LShapeGrid, 3, 1200},
    {HostileFamily::Bars, 2, 1200},
};
INSTANTIATE_TEST_SUITE_P(Families, HostilePages, ::testing::ValuesIn(HOSTILE_CASES),
                         [](const ::testing::TestParamInfo<HostileCase> &info) {
                             return std::string(hostileFamilyName(info.param.family)) + "_" +
                                    std::to_string(info.param.module) + "_" + std::to_string(info.param.dpi);
                         });

// ---- Deadline -----------------------------------------------------------------

// Each family stresses other passes; every one of them has to look at the
// clock often enough.
class DeadlineOnHostilePages : public ::testing::TestWithParam<HostileFamily> {};

TEST_P(DeadlineOnHostilePages, StopSoonAfterIt) {
    GreyImage page = hostilePage(GetParam(), 2000);
    vyko_status status = VYKO_STATUS_OK;
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = threadCpuMilliseconds();
    std::vector<FoundSymbol> found = decodeAll(
        page, allEnables(), {{VYKO_PROP_ROTATION_MODE, VYKO_ROTATION_FALLBACK}, {VYKO_PROP_DEADLINE_MS, 50}}, &status);
    const double cpu = threadCpuMilliseconds() - cpuStart;
    const double elapsed = millisecondsSince(start);
    EXPECT_TRUE(found.empty());
    // The fake QR grid takes seconds without the limit; a lighter page may
    // be done before it.
    if (GetParam() == HostileFamily::FakeQrGrid) {
        EXPECT_EQ(status, VYKO_STATUS_TIMED_OUT);
    }
    EXPECT_TRUE(status == VYKO_STATUS_TIMED_OUT || VYKO_STATUS_IS_NO_SYMBOL(status)) << std::hex << status;
    // About 100 ms on an idle machine. The deadline runs on the wall clock,
    // so on a loaded machine (the suite runs its tests in parallel) the
    // decode gets less CPU time before it, never more; the sanitizers
    // stretch the stretches between two checks.
    EXPECT_LT(cpu, 400.0);
    EXPECT_LT(elapsed, 5000.0);
}

INSTANTIATE_TEST_SUITE_P(Families, DeadlineOnHostilePages,
                         ::testing::Values(HostileFamily::Bars, HostileFamily::FakeQrGrid, HostileFamily::LShapeGrid,
                                           HostileFamily::Checkerboard, HostileFamily::Noise),
                         [](const ::testing::TestParamInfo<HostileFamily> &info) {
                             return std::string(hostileFamilyName(info.param));
                         });

#if VYKO_HAVE_ZINT
TEST(Deadline, GenerousDeadlineKeepsEverySymbol) {
    GreyImage page = blankPage(1400, 1000);
    struct Placed {
        int zint;
        const char *data;
        int x, y;
    };
    const Placed symbols[] = {{BARCODE_CODE128, "VYKO-DEADLINE", 60, 60},
                              {BARCODE_QRCODE, "deadline qr", 1000, 400},
                              {BARCODE_CODE39, "DEADLINE 39", 60, 400}};
    for (const Placed &p : symbols) {
        RenderOptions options;
        options.moduleSize = 3;
        GreyImage symbol = renderSymbol(p.zint, p.data, options);
        ASSERT_FALSE(symbol.empty());
        placeOnPage(page, symbol, p.x, p.y);
    }
    for (int32_t deadline : {0, 60000}) {
        vyko_status status = VYKO_STATUS_FAILED;
        std::vector<FoundSymbol> found = decodeAll(page, allEnables(), {{VYKO_PROP_DEADLINE_MS, deadline}}, &status);
        EXPECT_EQ(status, VYKO_STATUS_OK) << deadline;
        std::vector<std::string> texts;
        for (const FoundSymbol &s : found) texts.push_back(s.data);
        std::sort(texts.begin(), texts.end());
        EXPECT_EQ(texts, (std::vector<std::string>{"DEADLINE 39", "VYKO-DEADLINE", "deadline qr"})) << deadline;
    }
}
#endif

TEST(Deadline, PropertyRange) {
    ScopedHandle h;
    EXPECT_EQ(h.set(VYKO_PROP_DEADLINE_MS, 0), VYKO_STATUS_OK);
    EXPECT_EQ(h.set(VYKO_PROP_DEADLINE_MS, 250), VYKO_STATUS_OK);
    EXPECT_EQ(h.context().options->deadlineMs, 250);
    EXPECT_EQ(h.set(VYKO_PROP_DEADLINE_MS, -1), VYKO_STATUS_BAD_VALUE);
    EXPECT_EQ(h.context().options->deadlineMs, 0) << "a refused deadline is no limit";
}

// ---- A handle in use ----------------------------------------------------------

// The callback of a decode on thread A holds the decode while thread B
// calls every function on the same handle: each is refused with
// VYKO_STATUS_BUSY and changes nothing. Run under ThreadSanitizer by
// scripts/test --tsan (the suite name).
struct BusyProbe {
    vyko_handle handle = 0;
    std::atomic<bool> inCallback{false};
    std::atomic<bool> probed{false};
    vyko_status otherThread[4] = {};
    vyko_status sameThread[3] = {};
    int32_t maxSymbolsSeen = 0;
    int callbacks = 0;
};

void VYKO_CDECL holdWhileProbed(vyko_handle handle, uintptr_t arg) {
    auto *probe = reinterpret_cast<BusyProbe *>(arg);
    if (probe->callbacks++ == 0) {
        probe->inCallback = true;
        while (!probe->probed) std::this_thread::yield();
    }
    // The thread inside the decode may still read its symbol, but not start
    // another decode or destroy the handle under it.
    uint32_t symbology = 0;
    probe->sameThread[0] = vyko_Get(handle, VYKO_PROP_RESULT_SYMBOLOGY, &symbology);
    probe->sameThread[1] = vyko_Decode(handle, 0);
    probe->sameThread[2] = vyko_Destroy(handle);
}

#if VYKO_HAVE_ZINT
TEST(ApiThreads, SecondThreadOnABusyHandleIsRefused) {
    RenderOptions options;
    options.moduleSize = 3;
    GreyImage page = renderSymbol(BARCODE_CODE128, "BUSY HANDLE", options);
    ASSERT_FALSE(page.empty());
    ScopedHandle h;
    describeHostImage(h, page.width, page.height, page.width, VYKO_PIXEL_GREY, page.pixels.data());
    ASSERT_EQ(h.set(VYKO_PROP_CODE128_ENABLE, 1), VYKO_STATUS_OK);
    ASSERT_EQ(h.set(VYKO_PROP_RESULT_CALLBACK, reinterpret_cast<vyko_value>(&holdWhileProbed)), VYKO_STATUS_OK);
    BusyProbe probe;
    probe.handle = h.handle;
    std::thread other([&] {
        while (!probe.inCallback) std::this_thread::yield();
        int32_t value = 0;
        probe.otherThread[0] = vyko_Set(probe.handle, VYKO_PROP_MAX_SYMBOLS, 1);
        probe.otherThread[1] = vyko_Get(probe.handle, VYKO_PROP_GET_MAX_SYMBOLS, &value);
        probe.otherThread[2] = vyko_Decode(probe.handle, 0);
        probe.otherThread[3] = vyko_Destroy(probe.handle);
        probe.probed = true;
    });
    const vyko_status status = vyko_Decode(h.handle, reinterpret_cast<uintptr_t>(&probe));
    other.join();
    EXPECT_EQ(status, VYKO_STATUS_OK);
    EXPECT_EQ(probe.callbacks, 1);
    for (vyko_status s : probe.otherThread) EXPECT_EQ(s, VYKO_STATUS_BUSY);
    EXPECT_EQ(probe.sameThread[0], VYKO_STATUS_OK);
    EXPECT_EQ(probe.sameThread[1], VYKO_STATUS_BUSY);
    EXPECT_EQ(probe.sameThread[2], VYKO_STATUS_BUSY);
    EXPECT_EQ(h.get(VYKO_PROP_GET_MAX_SYMBOLS), 16) << "the refused Set changed the handle";
    // Once the decode is over the handle is free again, for any thread.
    vyko_status later = VYKO_STATUS_FAILED;
    std::thread([&] { later = vyko_Set(h.handle, VYKO_PROP_MAX_SYMBOLS, 2); }).join();
    EXPECT_EQ(later, VYKO_STATUS_OK);
}
#endif

// Two threads hammer one handle with property calls and decodes: every
// call either runs or is refused as busy, and nothing is corrupted (the
// sanitizers watch the heap).
TEST(ApiThreads, CallsRacingOnOneHandleAreRunOrRefused) {
    GreyImage page = hostilePage(HostileFamily::Checkerboard, 128);
    ScopedHandle h;
    describeHostImage(h, page.width, page.height, page.width, VYKO_PIXEL_GREY, page.pixels.data());
    ASSERT_EQ(h.set(VYKO_PROP_CODE128_ENABLE, 1), VYKO_STATUS_OK);
    std::atomic<int> refused{0}, unexpected{0};
    auto hammer = [&](int seed) {
        for (int i = 0; i < 200; ++i) {
            vyko_status s = (i + seed) % 3 == 0 ? vyko_Decode(h.handle, 0)
                                                 : vyko_Set(h.handle, VYKO_PROP_MAX_SYMBOLS, 1 + (i % 64));
            if (s == VYKO_STATUS_BUSY)
                ++refused;
            else if (s != VYKO_STATUS_OK && !VYKO_STATUS_IS_NO_SYMBOL(s))
                ++unexpected;
        }
    };
    std::thread a(hammer, 0), b(hammer, 1);
    a.join();
    b.join();
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_EQ(h.set(VYKO_PROP_MAX_SYMBOLS, 16), VYKO_STATUS_OK);
}

} // namespace
