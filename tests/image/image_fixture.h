// Shared fixture for the image tests: every test starts with fault injection
// off and must give back every engine block it took.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/memory.h"
#include "image/image.h"

namespace vyko::test {

class ImageFixture : public ::testing::Test {
protected:
    void SetUp() override {
        setAllocationFailure(0);
        liveAtStart = allocationsLive();
    }
    void TearDown() override {
        setAllocationFailure(0);
        holders.clear();
        EXPECT_EQ(allocationsLive(), liveAtStart) << "engine blocks leaked";
    }

public:
    // A fresh empty image, released at the end of the test.
    ImageBuffer *fresh() {
        holders.push_back(std::make_unique<ImageHolder>());
        EXPECT_EQ(holders.back()->create(), STATUS_OK);
        return holders.back()->get();
    }

    // A fresh image with owned pixels of the given shape.
    ImageBuffer *make(int32_t width, int32_t height, int32_t format = PIXEL_GREY,
                      int32_t sampleType = SAMPLE_U8) {
        ImageBuffer *image = fresh();
        EXPECT_EQ(imageAllocate(image, width, height, format, sampleType), STATUS_OK);
        return image;
    }

    long liveAtStart = 0;
    std::vector<std::unique_ptr<ImageHolder>> holders;
};

// Sample c of pixel (x, y), read or written through the layout rule.
template <typename T> T sampleAt(const ImageBuffer *image, int x, int y, int c) {
    T value;
    std::memcpy(&value,
                image->pixels + static_cast<std::ptrdiff_t>(y) * image->rowBytes +
                    (static_cast<std::ptrdiff_t>(x) * image->channels + c) * sizeof(T),
                sizeof(T));
    return value;
}

template <typename T> void setSample(ImageBuffer *image, int x, int y, int c, T value) {
    std::memcpy(image->pixels + static_cast<std::ptrdiff_t>(y) * image->rowBytes +
                    (static_cast<std::ptrdiff_t>(x) * image->channels + c) * sizeof(T),
                &value, sizeof(T));
}

// A value that differs for every sample of a small image and fits 8 bits.
inline uint8_t patternU8(int x, int y, int c) { return static_cast<uint8_t>(1 + x * 7 + y * 31 + c * 3); }

// Fills every sample of an 8-bit image with patternU8.
inline void fillPattern(ImageBuffer *image) {
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x)
            for (int c = 0; c < image->channels; ++c)
                setSample<uint8_t>(image, x, y, c, patternU8(x, y, c));
}

} // namespace vyko::test
