#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pdf417/pdf417_fixture.h"
#include "pdf417/pdf417_patterns.h"

namespace vyko {
namespace {

using test::DescribedImage;
using test::PDF_THRESHOLDS;

TEST(Pdf417PairUnits, RoundsModulesHalfUp) {
    struct Case {
        int32_t a, b, total, modules, expected;
    };
    const Case cases[] = {
        {8, 1, 14, 14, 9},          // the start pattern's outer pair
        {16, 2, 28, 14, 9},         // the same at two pixels per module
        {1, 0, 2, 1, 1},            // exactly half a module rounds up
        {1, 0, 3, 1, 0},            // a third rounds down
        {2, 0, 3, 1, 1},            // two thirds round up
        {7, 1, 19, 18, 8},          // 7.58 modules
        {100000, 100000, 200000, 18, 18}, // wide tokens do not overflow
        {3, 4, 0, 17, -1},          // no width at all
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << "+" << c.b << " of " << c.total);
        EXPECT_EQ(pairUnits(c.a, c.b, c.total, c.modules), c.expected);
    }
}

// One pattern on a line: the elements in line order (modules, light quiet
// zone first), the dark token the test starts at and the pattern's first
// and last elements.
struct ShapeCase {
    const char *name;
    std::vector<int32_t> modules;
    int32_t index;
    int32_t firstElement, lastElement;
    int32_t patternType;
    bool outerFirst;
};

const ShapeCase SHAPES[] = {
    {"start forward", {12, 8, 1, 1, 1, 1, 1, 1, 3, 2, 12}, 1, 1, 8, PDF417_START_PATTERN, true},
    {"start reversed", {12, 2, 3, 1, 1, 1, 1, 1, 1, 8, 12}, 3, 2, 9, PDF417_START_PATTERN, false},
    {"stop forward", {12, 7, 1, 1, 3, 1, 1, 1, 2, 1, 12}, 1, 1, 9, PDF417_STOP_PATTERN, false},
    {"stop reversed", {12, 1, 2, 1, 1, 1, 3, 1, 1, 7, 12}, 1, 1, 9, PDF417_STOP_PATTERN, true},
};

constexpr int32_t LINE = 5;     // the detecting line's row (or column)
constexpr int32_t ACROSS = 30;  // the image's extent across the bars

// Bars drawn across the whole image and the detecting line's tokens.
struct PatternLine {
    DescribedImage image;
    std::vector<ScanToken> tokens;

    PatternLine(const std::vector<int32_t> &widths, bool vertical, int32_t kind)
        : image(vertical ? ACROSS : test::sum(widths), vertical ? test::sum(widths) : ACROSS),
          tokens(test::tokensOf(widths, LINE, vertical, kind)) {
        test::drawBars(image, widths, vertical);
    }
    StatusCode find(PatternCandidate &candidate, int32_t index) const {
        return findPatternAt(candidate, tokens.data(), static_cast<int32_t>(tokens.size()), index, PDF_THRESHOLDS,
                             image.d);
    }
};

// Module widths at a size; `spread` widens every bar and narrows every space
// by that many pixels, as ink spread does.
std::vector<int32_t> widthsOf(const std::vector<int32_t> &modules, int32_t moduleSize, int32_t spread = 0) {
    std::vector<int32_t> widths = test::pixelWidths(modules, moduleSize);
    for (size_t i = 1; i + 1 < widths.size(); ++i) widths[i] += i % 2 == 1 ? spread : -spread;
    return widths;
}

void expectFound(const ShapeCase &shape, const std::vector<int32_t> &widths, bool vertical) {
    const int32_t kind = vertical ? PDF417_KIND_COLUMN : PDF417_KIND_ROW;
    PatternLine line(widths, vertical, kind);
    PatternCandidate c{};
    ASSERT_EQ(line.find(c, shape.index), STATUS_OK);
    const ScanToken &first = line.tokens[static_cast<size_t>(shape.firstElement)];
    const ScanToken &last = line.tokens[static_cast<size_t>(shape.lastElement)];
    EXPECT_EQ(c.patternType, shape.patternType);
    EXPECT_EQ(c.scanKind, kind);
    EXPECT_EQ(c.begin.x, first.x0);
    EXPECT_EQ(c.begin.y, first.y0);
    EXPECT_EQ(c.end.x, last.x1);
    EXPECT_EQ(c.end.y, last.y1);
    int32_t width = 0;
    for (int32_t i = shape.firstElement; i <= shape.lastElement; ++i) width += widths[static_cast<size_t>(i)];
    EXPECT_EQ(c.widthPixels, width);
    const Point outer1 = shape.outerFirst ? c.begin : c.end, inner1 = shape.outerFirst ? c.end : c.begin;
    EXPECT_EQ(c.outer1.x, outer1.x);
    EXPECT_EQ(c.outer1.y, outer1.y);
    EXPECT_EQ(c.inner1.x, inner1.x);
    EXPECT_EQ(c.inner1.y, inner1.y);
    // The confirming line lies 10 pixels further on; a line scan ends each
    // token at the first pixel of the next.
    const int32_t d = PDF417_CONFIRM_DISTANCE;
    const Point lineBegin = vertical ? Point{LINE + d, first.y0} : Point{first.x0, LINE + d};
    const Point lineEnd = vertical ? Point{LINE + d, last.y1 + 1} : Point{last.x1 + 1, LINE + d};
    const Point outer2 = shape.outerFirst ? lineBegin : lineEnd, inner2 = shape.outerFirst ? lineEnd : lineBegin;
    EXPECT_EQ(c.outer2.x, outer2.x);
    EXPECT_EQ(c.outer2.y, outer2.y);
    EXPECT_EQ(c.inner2.x, inner2.x);
    EXPECT_EQ(c.inner2.y, inner2.y);
}

TEST(Pdf417FindPattern, FindsEveryPatternInBothDirectionsAtEveryScale) {
    for (const ShapeCase &shape : SHAPES)
        for (int32_t moduleSize : {1, 2, 3, 5})
            for (bool vertical : {false, true}) {
                SCOPED_TRACE(testing::Message() << shape.name << ", module " << moduleSize
                                                << (vertical ? ", column" : ", row"));
                expectFound(shape, widthsOf(shape.modules, moduleSize), vertical);
            }
}

TEST(Pdf417FindPattern, ToleratesInkSpread) {
    for (const ShapeCase &shape : SHAPES) {
        SCOPED_TRACE(shape.name);
        expectFound(shape, widthsOf(shape.modules, 3, 1), false);
    }
}

TEST(Pdf417FindPattern, RejectsNearMisses) {
    struct Case {
        const char *name;
        std::vector<int32_t> modules;
        int32_t index;
    };
    const Case cases[] = {
        {"start with a 5-module space", {12, 8, 1, 1, 1, 1, 1, 1, 5, 2, 12}, 1},
        {"start with a 2-module bar", {12, 8, 1, 2, 1, 1, 1, 1, 3, 2, 12}, 1},
        {"reversed start with a 5-module space", {12, 2, 5, 1, 1, 1, 1, 1, 1, 8, 12}, 3},
        {"stop with a 2-module bar", {12, 7, 1, 1, 3, 2, 1, 1, 2, 1, 12}, 1},
        {"stop with a 3-module last space", {12, 7, 1, 1, 3, 1, 1, 1, 3, 1, 12}, 1},
        {"start tested on its second bar", {12, 8, 1, 1, 1, 1, 1, 1, 3, 2, 12}, 3},
        {"equal bars and spaces", {12, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 12}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PatternLine line(widthsOf(c.modules, 3), false, PDF417_KIND_ROW);
        PatternCandidate candidate{};
        EXPECT_EQ(line.find(candidate, c.index), STATUS_FAILED);
    }
}

TEST(Pdf417FindPattern, NeverReadsBeyondTheTokens) {
    // The six start pairs hold but the line ends before the 3-module space.
    {
        PatternLine line(widthsOf({12, 8, 1, 1, 1, 1, 1, 1}, 2), false, PDF417_KIND_ROW);
        PatternCandidate c{};
        EXPECT_EQ(line.find(c, 1), STATUS_FAILED);
    }
    // A reversed start at the first token has no space before it.
    {
        PatternLine line(widthsOf({12, 2, 3, 1, 1, 1, 1, 1, 1, 8, 12}, 2), false, PDF417_KIND_ROW);
        const std::vector<ScanToken> cut(line.tokens.begin() + 3, line.tokens.end());
        PatternCandidate c{};
        EXPECT_EQ(findPatternAt(c, cut.data(), static_cast<int32_t>(cut.size()), 0, PDF_THRESHOLDS, line.image.d),
                  STATUS_FAILED);
    }
    // Too few tokens for any test, and indexes outside the line.
    {
        PatternLine line(widthsOf({12, 8, 1, 1, 1, 1, 1, 1, 3, 2, 12}, 2), false, PDF417_KIND_ROW);
        PatternCandidate c{};
        EXPECT_EQ(findPatternAt(c, line.tokens.data(), 7, 1, PDF_THRESHOLDS, line.image.d), STATUS_FAILED);
        EXPECT_EQ(line.find(c, -1), STATUS_FAILED);
        EXPECT_EQ(line.find(c, 11), STATUS_FAILED);
    }
}

TEST(Pdf417FindPattern, StopPatternMayEndWithTheLine) {
    const std::vector<int32_t> modules{12, 7, 1, 1, 3, 1, 1, 1, 2, 1};
    PatternLine line(widthsOf(modules, 2), false, PDF417_KIND_ROW);
    PatternCandidate c{};
    EXPECT_EQ(line.find(c, 1), STATUS_OK); // index + 8 is the last token
    EXPECT_EQ(c.patternType, PDF417_STOP_PATTERN);

    line.tokens.pop_back(); // the outer bar is missing
    EXPECT_EQ(line.find(c, 1), STATUS_FAILED);
}

TEST(Pdf417FindPattern, ConfirmsOnlyRowAndColumnScans) {
    struct Case {
        int32_t kind;
        bool vertical;
        StatusCode expected;
    };
    const Case cases[] = {
        {2, false, STATUS_OK}, {3, false, STATUS_OK},         {6, true, STATUS_OK},
        {7, true, STATUS_OK},  {4, false, STATUS_FAILED}, {0, false, STATUS_FAILED},
    };
    const std::vector<int32_t> modules{12, 8, 1, 1, 1, 1, 1, 1, 3, 2, 12};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind);
        PatternLine line(widthsOf(modules, 2), c.vertical, c.kind);
        PatternCandidate candidate{};
        EXPECT_EQ(line.find(candidate, 1), c.expected);
    }
}

TEST(Pdf417FindPattern, ConfirmingLineIsClampedIntoTheImage) {
    // Two quiet modules: the confirming line would start left of column 0.
    const std::vector<int32_t> widths = widthsOf({2, 8, 1, 1, 1, 1, 1, 1, 3, 2, 12}, 2);
    DescribedImage image(test::sum(widths), 20);
    test::drawBars(image, widths, false);
    // Detected on row 15: the confirming row 25 lies below the last row.
    const std::vector<ScanToken> tokens = test::tokensOf(widths, 15, false, PDF417_KIND_ROW);
    PatternCandidate c{};
    ASSERT_EQ(findPatternAt(c, tokens.data(), static_cast<int32_t>(tokens.size()), 1, PDF_THRESHOLDS, image.d),
              STATUS_OK);
    EXPECT_EQ(c.outer2.x, 4);
    EXPECT_EQ(c.outer2.y, 19);
    EXPECT_EQ(c.inner2.y, 19);
}

TEST(Pdf417FindPattern, ConfirmingLineMustShowThePattern) {
    const std::vector<int32_t> widths = widthsOf({12, 8, 1, 1, 1, 1, 1, 1, 3, 2, 12}, 2);
    PatternLine line(widths, false, PDF417_KIND_ROW);
    // Rows from 12 on are blank: the line 10 rows below the detecting one
    // sees no pattern.
    line.image.fillRect(0, 12, line.image.grey.width, ACROSS - 12, 255);
    PatternCandidate c{};
    EXPECT_EQ(line.find(c, 1), STATUS_FAILED);
}

TEST(Pdf417ConfirmPattern, RefusesAnUnknownReading) {
    DescribedImage image(40, 40);
    PatternCandidate c{};
    c.scanKind = PDF417_KIND_ROW;
    c.reading = 4;
    EXPECT_EQ(confirmPattern(c, PDF_THRESHOLDS, image.d), STATUS_FAILED);
}

} // namespace
} // namespace vyko
