#include <gtest/gtest.h>

#include "image/image.h"

using namespace vyko;

TEST(RotateMinus90, RefusesWhatItCannotTurn) {
    ImageHolder src, dst;
    ASSERT_GE(src.create(), 0);
    ASSERT_GE(dst.create(), 0);
    EXPECT_EQ(rotateMinus90(dst.get(), nullptr, -90), STATUS_NULL_POINTER);
    EXPECT_EQ(rotateMinus90(dst.get(), src.get(), -90), STATUS_BAD_VALUE) << "empty source";
    ASSERT_EQ(imageAllocate(src.get(), 130, 70, PIXEL_GREY, SAMPLE_U8), STATUS_OK);
    EXPECT_EQ(rotateMinus90(dst.get(), src.get(), 90), STATUS_BAD_VALUE);
    ASSERT_EQ(imageAllocate(src.get(), 3, 3, PIXEL_RGB, SAMPLE_U8), STATUS_OK);
    EXPECT_EQ(rotateMinus90(dst.get(), src.get(), -90), STATUS_BAD_VALUE);
}
