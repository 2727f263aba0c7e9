#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "annotate.h"
#include "ordered_batch.h"

namespace vyko {
namespace {

// Early items take longest, so later ones finish first on other threads.
TEST(OrderedBatch, EmitsInItemOrderWhateverFinishesFirst) {
    for (unsigned threads : {1u, 3u, 8u}) {
        std::vector<size_t> emitted;
        runInOrder<std::string>(
            12, threads,
            [](size_t i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2 * (12 - i)));
                return std::to_string(i);
            },
            [&](size_t i, std::string result) {
                EXPECT_EQ(result, std::to_string(i));
                emitted.push_back(i);
            });
        ASSERT_EQ(emitted.size(), 12u) << threads;
        for (size_t i = 0; i < emitted.size(); ++i) EXPECT_EQ(emitted[i], i) << threads;
    }
}

TEST(OrderedBatch, AFailureReachesTheCallerAfterTheItemsBeforeIt) {
    std::vector<size_t> emitted;
    auto run = [&] {
        runInOrder<int>(
            50, 4,
            [](size_t i) {
                if (i == 5) throw std::runtime_error("item 5");
                return static_cast<int>(i);
            },
            [&](size_t i, int) { emitted.push_back(i); });
    };
    EXPECT_THROW(run(), std::runtime_error);
    EXPECT_EQ(emitted, (std::vector<size_t>{0, 1, 2, 3, 4}));
}

TEST(Annotate, OutlinesAndNumbersEachSymbolOnAnRgbCopy) {
    LoadedImage grey;
    grey.width = 100;
    grey.height = 80;
    grey.channels = 1;
    grey.pixels.assign(100 * 80, 128);
    DeliveredSymbol symbol;
    const int32_t corners[8] = {20, 10, 80, 10, 20, 70, 80, 70}; // P0 TL, P1 TR, P2 BL, P3 BR
    std::copy(std::begin(corners), std::end(corners), symbol.corners);
    const LoadedImage out = annotatedImage(grey, {symbol, symbol});
    ASSERT_EQ(out.channels, 3);
    ASSERT_EQ(out.pixels.size(), 100u * 80 * 3);
    auto at = [&](int x, int y) { return out.pixels.data() + (static_cast<size_t>(y) * 100 + x) * 3; };
    auto coloured = [&](int x, int y) { return at(x, y)[0] != at(x, y)[1] || at(x, y)[1] != at(x, y)[2]; };
    // All four edges, from P0 to P1 to P3 to P2.
    EXPECT_TRUE(coloured(50, 10));
    EXPECT_TRUE(coloured(80, 40));
    EXPECT_TRUE(coloured(50, 70));
    EXPECT_TRUE(coloured(20, 40));
    // Inside the outline only the number's plate changes anything.
    EXPECT_FALSE(coloured(50, 40));
    EXPECT_EQ(at(50, 40)[0], 128);
    EXPECT_EQ(at(23, 13)[0], 255); // the white plate next to P0
    // The source stays grey.
    EXPECT_EQ(grey.pixels[10 * 100 + 50], 128);
}

} // namespace
} // namespace vyko
