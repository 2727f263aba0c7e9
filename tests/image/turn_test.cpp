/*
 * Checks rotateMinus90, which turns a one-channel 8-bit image a quarter turn counterclockwise into
 * a destination that starts empty. One test covers the refusals, the other compares all pixels for
 * a range of shapes.
 */
#include <gtest/gtest.h>

#include "image/image.h"

using namespace vyko;

TEST(RotateMinus90, RefusesWhatItCannotTurn) {
    ImageHolder src, dst;
    ASSERT_GE(src.create(), 0);
    ASSERT_GE(dst.create(), 0);
    EXPECT_EQ(rotateMinus90(dst.get(), nullptr, -90), STATUS_NULL_POINTER);
    EXPECT_EQ(rotateMinus90(dst.get(), src.get(), -90), STATUS_BAD_VALUE) << "empty source";
    // A valid grey image leaves the angle as the only reason for the next refusal; the RGB image
    // after it is given the accepted angle, leaving only the format.
    ASSERT_EQ(imageAllocate(src.get(), 130, 70, PIXEL_GREY, SAMPLE_U8), STATUS_OK);
    EXPECT_EQ(rotateMinus90(dst.get(), src.get(), 90), STATUS_BAD_VALUE);
    ASSERT_EQ(imageAllocate(src.get(), 3, 3, PIXEL_RGB, SAMPLE_U8), STATUS_OK);
    EXPECT_EQ(rotateMinus90(dst.get(), src.get(), -90), STATUS_BAD_VALUE);
}

// Every pixel lands where the quarter turn puts it, for shapes with and
// without whole 8 x 8 blocks and tiles, and rows padded beyond the width.
TEST(RotateMinus90, PutsEveryPixelWhereTheTurnTakesIt) {
    struct Shape {
        int32_t width, height;
    };
    // 13 x 21, for instance, leaves 5 columns and 5 rows beyond its whole 8 x 8 blocks, while 16 x
    // 3 has no whole block.
    for (Shape shape : {Shape{1, 1}, Shape{8, 8}, Shape{7, 9}, Shape{16, 3}, Shape{13, 21}, Shape{64, 64},
                        Shape{67, 130}, Shape{129, 72}}) {
        ImageHolder src, dst;
        ASSERT_GE(src.create(), 0);
        ASSERT_GE(dst.create(), 0);
        ASSERT_EQ(imageAllocate(src.get(), shape.width, shape.height, PIXEL_GREY, SAMPLE_U8), STATUS_OK);
        ImageBuffer *s = src.get();
        for (int32_t y = 0; y < s->height; ++y)
            for (int32_t x = 0; x < s->rowBytes; ++x) s->pixels[y * s->rowBytes + x] = uint8_t(x * 31 + y * 7 + x * y);
        ASSERT_EQ(rotateMinus90(dst.get(), s, -90), STATUS_OK);
        const ImageBuffer *d = dst.get();
        ASSERT_EQ(d->width, shape.height);
        ASSERT_EQ(d->height, shape.width);
        int32_t wrong = 0;
        // Source (x, y) belongs at column y, row width - 1 - x. In the 7 x 9 shape the top right
        // pixel (6, 0) goes to the top left corner and (0, 0) to row 6.
        for (int32_t y = 0; y < s->height; ++y)
            for (int32_t x = 0; x < s->width; ++x)
                wrong += d->pixels[(s->width - 1 - x) * d->rowBytes + y] != s->pixels[y * s->rowBytes + x];
        EXPECT_EQ(wrong, 0) << shape.width << " x " << shape.height;
    }
}
