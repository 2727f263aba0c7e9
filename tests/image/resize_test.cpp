/*
 * Checks that imageResize maps each destination pixel to one source pixel by integer division,
 * without blending, and how it treats its output when it succeeds or refuses. The fixture's make
 * gives an allocated source and fresh an empty record for the result. A null destination, or the
 * source itself, asks for resizing in place, where the record takes over a temporary image.
 * Failure cases arm setAllocationFailure with the number of the allocation that is to fail, and 0
 * disarms it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "image/image.h"
#include "image/image_fixture.h"

namespace vyko {
namespace {

using test::fillPattern;
using test::patternU8;
using test::sampleAt;
using test::setSample;

class Resize : public test::ImageFixture {};

TEST_F(Resize, DoublingRepeatsEachPixelInATwoByTwoBlock) {
    ImageBuffer *src = make(3, 2);
    fillPattern(src);
    ImageBuffer *dst = fresh();
    ASSERT_EQ(imageResize(src, 6, 4, dst), STATUS_OK);
    EXPECT_EQ(dst->width, 6);
    EXPECT_EQ(dst->height, 4);
    EXPECT_EQ(dst->pixelFormat, PIXEL_GREY);
    EXPECT_EQ(dst->flags, IMAGE_OWNS_PIXELS);
    // Halving the coordinates names the source pixel: destination columns 4 and 5 both come from
    // source column 2.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(sampleAt<uint8_t>(dst, x, y, 0), patternU8(x / 2, y / 2, 0)) << x << "," << y;
}

TEST_F(Resize, HalvingKeepsEvenColumns) {
    ImageBuffer *src = make(4, 1);
    const uint8_t row[] = {10, 20, 30, 40};
    std::memcpy(src->pixels, row, 4);
    ImageBuffer *dst = fresh();
    ASSERT_EQ(imageResize(src, 2, 1, dst), STATUS_OK);
    // Column x reads source column x * 4 / 2, which is 0 and then 2. The samples 20 and 40 are
    // dropped, not averaged in.
    EXPECT_EQ(dst->pixels[0], 10);
    EXPECT_EQ(dst->pixels[1], 30);
}

TEST_F(Resize, SameSizeCopies) {
    ImageBuffer *src = make(5, 3, PIXEL_RGB);
    fillPattern(src);
    ImageBuffer *dst = fresh();
    ASSERT_EQ(imageResize(src, 5, 3, dst), STATUS_OK);
    EXPECT_NE(dst->pixels, src->pixels);
    // Rows are compared one at a time through each image's own rowBytes, and only over the 15
    // bytes that hold five RGB pixels, so padding does not count.
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(std::memcmp(dst->pixels + y * dst->rowBytes, src->pixels + y * src->rowBytes, 15), 0);
}

// Every destination pixel against the floor mapping, for uneven ratios,
// several channel counts and sample sizes, and a strided source window;
// each case also with the column table's allocation failing (the second:
// the first is the destination's pixels), which maps the columns one by one.
TEST_F(Resize, FollowsTheFloorMapping) {
    struct Case {
        int32_t srcWidth, srcHeight, newWidth, newHeight, format, sampleType;
    };
    const Case cases[] = {
        {3, 5, 7, 2, PIXEL_GREY, SAMPLE_U8},  {5, 3, 2, 9, PIXEL_RGB, SAMPLE_U8},
        {1, 1, 4, 3, PIXEL_BGR, SAMPLE_U16},  {7, 7, 1, 1, PIXEL_GREY, SAMPLE_I16},
        {4, 3, 11, 5, 3, SAMPLE_F32},         {6, 2, 4, 7, PIXEL_GREY, SAMPLE_I32},
        {9, 4, 3, 4, -16, SAMPLE_U8},
    };
    for (const Case &c : cases)
        for (bool columnsFail : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.srcWidth << "x" << c.srcHeight << " -> " << c.newWidth
                                            << "x" << c.newHeight << " type " << c.sampleType
                                            << (columnsFail ? ", column table failing" : ""));
            // The source is a window one pixel in from the corner of a larger image.
            ImageBuffer *parent = make(c.srcWidth + 2, c.srcHeight + 1, c.format, c.sampleType);
            std::size_t sampleBytes = static_cast<std::size_t>(bytesPerSample(c.sampleType));
            // Cut to a byte, i * 37 alone would repeat every 256 bytes. Adding i / 251 breaks that
            // period: byte 0 is 0 while byte 256 is 1.
            for (std::size_t i = 0; i < static_cast<std::size_t>(parent->rowBytes) * parent->height; ++i)
                parent->pixels[i] = static_cast<uint8_t>(i * 37 + i / 251);
            ImageBuffer *src = fresh();
            // The parent has a spare column on either side of the window, so stepping rows by the
            // window's width instead of rowBytes would land on wrong pixels.
            ASSERT_EQ(imageSubImage(src, 1, 1, c.srcWidth, c.srcHeight, parent), STATUS_OK);
            ImageBuffer *dst = fresh();
            // Armed only once the source and both records exist, so that the count covers the
            // resize alone, and disarmed before an assertion can leave the loop.
            if (columnsFail) setAllocationFailure(2);
            const StatusCode status = imageResize(src, c.newWidth, c.newHeight, dst);
            setAllocationFailure(0);
            ASSERT_EQ(status, STATUS_OK);
            EXPECT_EQ(dst->pixelFormat, c.format);
            EXPECT_EQ(dst->sampleType, c.sampleType);
            std::size_t pixelBytes = sampleBytes * static_cast<std::size_t>(src->channels);
            for (int y = 0; y < c.newHeight; ++y)
                for (int x = 0; x < c.newWidth; ++x) {
                    // Both divisions round down. From 3 columns to 7 the sources are 0, 0, 0, 1,
                    // 1, 2, 2; from 5 rows to 2 they are 0 and 2.
                    int sx = x * c.srcWidth / c.newWidth, sy = y * c.srcHeight / c.newHeight;
                    // Comparing bytes serves all sample types alike. The fill can produce float
                    // NaNs, which would differ from themselves if compared as numbers.
                    ASSERT_EQ(std::memcmp(dst->pixels + y * dst->rowBytes + x * pixelBytes,
                                          src->pixels + sy * src->rowBytes + sx * pixelBytes, pixelBytes),
                              0)
                        << "pixel " << x << "," << y;
                }
        }
}

TEST_F(Resize, InPlaceKeepsRecordAndTakesTheNewImage) {
    ImageBuffer *image = make(2, 2);
    fillPattern(image);
    // Marks a flag bit and a reserved word so that the checks below can tell a replaced record
    // from one that kept its old fields.
    image->flags |= 0x0200u;
    image->reserved[0] = 5;
    ImageBuffer *record = image;
    long live = allocationsLive();
    ASSERT_EQ(imageResize(image, 4, 4, nullptr), STATUS_OK);
    EXPECT_EQ(image, record);
    EXPECT_EQ(allocationsLive(), live); // old pixels and the temporary record are gone
    EXPECT_EQ(image->width, 4);
    EXPECT_EQ(image->height, 4);
    EXPECT_EQ(image->rowBytes, 4);
    // The fields are the temporary image's, flags and reserved words included.
    EXPECT_EQ(image->flags, IMAGE_OWNS_PIXELS);
    EXPECT_EQ(image->refCount, 1);
    EXPECT_EQ(image->reserved[0], 0u);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(sampleAt<uint8_t>(image, x, y, 0), patternU8(x / 2, y / 2, 0));

    ASSERT_EQ(imageResize(image, 1, 2, image), STATUS_OK); // dst equal to src is in place too
    EXPECT_EQ(image->width, 1);
    // Row 1 of 2 reads row 1 * 4 / 2 = 2 of the 4 x 4 image, which itself came from row 1 of the
    // original, hence the pattern at (0, 1).
    EXPECT_EQ(sampleAt<uint8_t>(image, 0, 1, 0), patternU8(0, 1, 0));
}

TEST_F(Resize, InPlaceOnWrappedImageLeavesCallerMemory) {
    std::vector<uint8_t> memory = {1, 2, 3, 4, 5, 6, 7, 8};
    ImageBuffer *image = fresh();
    // With a stride of 4 the two rows are {1, 2} and {5, 6}; the other four bytes are padding.
    ASSERT_EQ(imageWrap(image, 2, 2, PIXEL_GREY, SAMPLE_U8, 4, memory.data()), STATUS_OK);
    ASSERT_EQ(imageResize(image, 4, 1, nullptr), STATUS_OK);
    EXPECT_EQ(image->flags, IMAGE_OWNS_PIXELS);
    EXPECT_NE(image->pixels, memory.data());
    // The single output row reads source row 0, and x * 2 / 4 gives columns 0, 0, 1, 1.
    const uint8_t expected[] = {1, 1, 2, 2};
    EXPECT_EQ(std::memcmp(image->pixels, expected, 4), 0);
    EXPECT_EQ(memory, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(Resize, InPlaceFailureLeavesSourceUnchanged) {
    // Allocation 1 is the temporary record, 2 its pixels.
    for (long failAt : {1L, 2L}) {
        ImageBuffer *image = make(3, 2, PIXEL_RGB);
        fillPattern(image);
        // A copy of the whole record, pixels pointer included, so the memcmp below catches a
        // change to any field.
        ImageBuffer before = *image;
        setAllocationFailure(failAt);
        EXPECT_EQ(imageResize(image, 6, 4, nullptr), STATUS_NO_MEMORY) << "failing allocation " << failAt;
        setAllocationFailure(0);
        EXPECT_EQ(std::memcmp(image, &before, sizeof before), 0);
        // Reads the last channel of the last pixel through the kept pointer, as an equal record
        // alone would not show that the pixels survived.
        EXPECT_EQ(sampleAt<uint8_t>(image, 2, 1, 2), patternU8(2, 1, 2));
    }
}

TEST_F(Resize, Refusals) {
    ImageBuffer *src = make(3, 2);
    ImageBuffer *dst = fresh();
    EXPECT_EQ(imageResize(nullptr, 2, 2, dst), STATUS_NULL_POINTER);
    // Each pair has one bad dimension, zero or negative, so width and height are tested
    // separately. The first pair spells out the type that the braced ones take.
    for (auto [w, h] : {std::pair{0, 2}, {2, 0}, {-1, 2}, {2, INT32_MIN}})
        EXPECT_EQ(imageResize(src, w, h, dst), STATUS_BAD_VALUE) << w << "x" << h;
    EXPECT_EQ(imageResize(fresh(), 2, 2, dst), STATUS_BAD_VALUE); // nothing to sample

    ImageBuffer *complex = make(2, 2, PIXEL_GREY, SAMPLE_COMPLEX);
    EXPECT_EQ(imageResize(complex, 4, 4, dst), STATUS_BAD_VALUE);
    EXPECT_EQ(imageResize(complex, 4, 4, nullptr), STATUS_BAD_VALUE);
    EXPECT_EQ(complex->width, 2);
    // Written straight into the record to present an unsupported type, then put back because the
    // calls below need src to be valid.
    src->sampleType = 6;
    EXPECT_EQ(imageResize(src, 4, 4, dst), STATUS_BAD_VALUE);
    src->sampleType = SAMPLE_U8;
    EXPECT_EQ(dst->pixels, nullptr); // no refusal touched the destination

    uint8_t memory[4];
    ImageBuffer *wrapped = fresh();
    ASSERT_EQ(imageWrap(wrapped, 1, 1, PIXEL_GREY, SAMPLE_U8, 4, memory), STATUS_OK);
    // A wrapped 1 x 1 destination cannot become 2 x 2 and is refused, whereas a wrapped image
    // resized in place gives up the caller's memory for pixels of its own.
    EXPECT_EQ(imageResize(src, 2, 2, wrapped), STATUS_FAILED);

    // dst is still empty, so the first allocation is the one for its pixels.
    setAllocationFailure(1);
    EXPECT_EQ(imageResize(src, 6, 4, dst), STATUS_NO_MEMORY);
    EXPECT_EQ(dst->pixels, nullptr);
}

} // namespace
} // namespace vyko
