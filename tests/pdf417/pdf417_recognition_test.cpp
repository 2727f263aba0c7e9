// PDF417 recognition through vyko_Decode on images as real readers meet them:
// Macro PDF417 segments and reader initialisation as the host sees them,
// symbols cut at the image edge, camera-like renders (perspective, light
// gradients, low contrast, small modules) and the corpus images that once
// failed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pdf417/pdf417_fixture.h"
#include "support/render.h"
#include "vyko.h"

using namespace vyko::test;

namespace {

const std::vector<uint32_t> PDF_ONLY = {VYKO_PROP_PDF417_ENABLE};

#if VYKO_HAVE_ZINT

GreyImage renderPdf(const std::string &data, RenderOptions options = {}) {
    options.option2 = options.option2 > 0 ? options.option2 : 3;
    RenderInfo info;
    GreyImage image = renderSymbol(BARCODE_PDF417, data, options, &info);
    EXPECT_FALSE(image.empty()) << info.error;
    return image;
}

// The page printed in grey and lit unevenly: black becomes `dark`, white
// goes from `lightLeft` at the left edge to `lightRight` at the right.
GreyImage lit(const GreyImage &page, int dark, int lightLeft, int lightRight) {
    GreyImage out = page;
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x) {
            const double light = lightLeft + (lightRight - lightLeft) * (x + 0.5) / page.width;
            out.set(x, y, static_cast<uint8_t>(dark + (light - dark) * page.at(x, y) / 255.0 + 0.5));
        }
    return out;
}

#endif

} // namespace

#if VYKO_HAVE_ZINT

// Segments count from 1 for zint and the host (the control block counts
// from 0); a numeric file id is kept as its codewords, three digits each. The
// last segment carries the terminator.
TEST(Pdf417Sequence, MacroSegmentsReportIndexCountAndFileId) {
    const struct {
        int index, count;
        std::string id;
        bool last;
    } cases[] = {{1, 3, "123", false}, {2, 3, "123456", false}, {3, 3, "007", true}, {2, 2, "", true}};
    for (const auto &c : cases) {
        RenderOptions options;
        options.sequenceIndex = c.index;
        options.sequenceCount = c.count;
        options.sequenceId = c.id;
        const std::string label = std::to_string(c.index) + " of " + std::to_string(c.count) + " id " + c.id;
        const auto found = decodeAll(onPage(renderPdf("Segment data " + label, options)), PDF_ONLY);
        ASSERT_EQ(found.size(), 1u) << label;
        EXPECT_EQ(found[0].data, "Segment data " + label);
        EXPECT_EQ(found[0].sequenceIndex, c.index) << label;
        EXPECT_EQ(found[0].sequenceCount, c.count) << label;
        if (!c.id.empty()) {
            EXPECT_EQ(found[0].fileId, c.id) << label;
        }
        EXPECT_NE(found[0].modifier & VYKO_MODIFIER_SEQUENCE, 0u) << label;
        EXPECT_EQ((found[0].modifier & VYKO_MODIFIER_SEQUENCE_LAST) != 0, c.last) << label;
        EXPECT_EQ(found[0].modifier & VYKO_MODIFIER_READER_INIT, 0u) << label;
    }
    // A plain symbol belongs to no sequence.
    const auto plain = decodeAll(onPage(renderPdf("plain")), PDF_ONLY);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].modifier, 0u);
    EXPECT_EQ(plain[0].sequenceIndex, 0);
    EXPECT_EQ(plain[0].sequenceCount, 0);
    EXPECT_EQ(plain[0].fileId, "");
}

TEST(Pdf417Sequence, ReaderInitialisationSetsTheModifier) {
    RenderOptions options;
    options.outputOptions = READER_INIT;
    for (const std::string data : {"$I", "Reader programming 0123456789"}) {
        const auto found = decodeAll(onPage(renderPdf(data, options)), PDF_ONLY);
        ASSERT_EQ(found.size(), 1u) << data;
        EXPECT_EQ(found[0].data, data);
        EXPECT_EQ(found[0].modifier, VYKO_MODIFIER_READER_INIT) << data;
    }
}

// With no quiet zone at the image edge the corner traces, which need light
// pixels beyond the outer bars, used to fail on a pattern touching it (the
// corpus crops 11, 13-readerinit and pdf417-2/24 fill the image's width).
TEST(Pdf417Edges, SymbolsFillingTheImageWidthRead) {
    RenderOptions options;
    options.quietZone = 0;
    options.moduleSize = 3;
    const GreyImage symbol = renderPdf("Cut at the image edge", options);
    const int h = symbol.height + 40;
    for (const int y : {0, 20, 40}) {
        GreyImage page = blankPage(symbol.width, h);
        placeOnPage(page, symbol, 0, y);
        const auto found = decodeAll(page, PDF_ONLY);
        ASSERT_EQ(found.size(), 1u) << "at row " << y;
        EXPECT_EQ(found[0].data, "Cut at the image edge") << "at row " << y;
        for (int i = 0; i < 4; ++i) {
            EXPECT_GE(found[0].corners[2 * i], -3) << "at row " << y;
            EXPECT_LE(found[0].corners[2 * i], symbol.width + 3) << "at row " << y;
            EXPECT_NEAR(found[0].corners[2 * i + 1], i < 2 ? y : y + symbol.height, 6) << "at row " << y;
        }
    }
}

// Camera-like renders: a plane tilted up to 30 degrees (rows converge and
// their height changes across the symbol), light falling off across the
// page, grey print on a dim gradient, blur, and modules of two pixels.
TEST(Pdf417Photographed, CameraLikeRendersRead) {
    const struct Case {
        const char *what;
        double module, tiltX, tiltY, degrees;
        int dark, lightLeft, lightRight;
        double blurSigma;
    } cases[] = {
        {"keystone about the vertical axis", 3, 30, 0, 0, 0, 255, 255, 0},
        {"keystone the other way, turned", 3, -30, 0, 8, 0, 255, 255, 0},
        {"keystone about the horizontal axis", 3, 0, 30, 0, 0, 255, 255, 0},
        {"keystone from below, turned", 3, 0, -25, -10, 0, 255, 255, 0},
        {"light gradient", 3, 0, 0, 0, 20, 230, 110, 0},
        {"low contrast on a dim gradient", 4, 0, 0, 0, 90, 130, 160, 0},
        {"two-pixel modules", 2, 0, 0, 0, 0, 255, 255, 0},
        {"two-pixel modules, tilted and dim", 2, 20, 0, 0, 40, 170, 150, 0},
        // The light stays below the fixed light threshold: with the fixed
        // levels the quiet zone ran into the outer bar.
        {"dim light, blurred by 1.1 pixels", 2.3, 0, 0, 0, 15, 140, 145, 1.1},
        {"dim light, blurred by 1.5 pixels", 3, 0, 0, 0, 15, 140, 145, 1.5},
        {"dim, tilted and blurred", 3, 10, 0, 0, 20, 140, 130, 1.0},
        {"grey print on grey, blurred", 4, 0, 0, 0, 90, 140, 140, 1.0},
        {"keystone, dim and blurred", 3, 25, 0, 0, 30, 145, 135, 1.2},
        // A short symbol turned by 20 to 40 degrees: the mean over the row
        // scanner's band smeared its bars, and no column crosses its pattern.
        {"turned 20 degrees, two-pixel modules", 2, 0, 0, 20, 0, 255, 255, 0},
        {"turned 30 degrees", 3, 0, 0, 30, 0, 255, 255, 0},
        {"turned 40 degrees and tilted", 3, 20, 0, 40, 0, 255, 255, 0},
        // A tolerance scaled down with the grey range split these modules.
        {"1.8-pixel modules, blurred, on light grey", 1.8, 0, 0, 0, 30, 200, 200, 0.7},
    };
    const std::string data = "Photographed PDF417 0123456789";
    for (const Case &c : cases) {
        RenderOptions options;
        options.moduleSize = c.module;
        options.quietZone = 2;
        options.option2 = 4;
        const GreyImage symbol = renderPdf(data, options);
        const GreyImage photo = photographed(symbol, c.tiltX, c.tiltY, c.degrees);
        const GreyImage page = blur(lit(photo, c.dark, c.lightLeft, c.lightRight), c.blurSigma);
        const auto found = decodeAll(page, PDF_ONLY);
        ASSERT_EQ(found.size(), 1u) << c.what;
        EXPECT_EQ(found[0].data, data) << c.what;
    }
}

// Both patterns erased but for the middle of their height: the rows the
// indicators name beyond the pattern's ends are swept from beside it.
TEST(Pdf417Edges, SymbolsWithPartialPatternsRead) {
    const std::string data = "Partial start pattern 0123456789 ABCDEF";
    for (const double kept : {0.6, 0.4}) {
        RenderOptions options;
        options.moduleSize = 3;
        options.quietZone = 4;
        options.option2 = 4;
        RenderInfo info;
        GreyImage symbol = renderSymbol(BARCODE_PDF417, data, options, &info);
        ASSERT_FALSE(symbol.empty()) << info.error;
        const int left = static_cast<int>(info.left), right = static_cast<int>(info.right);
        const int top = static_cast<int>(info.top), bottom = static_cast<int>(info.bottom);
        const int cut = static_cast<int>((bottom - top) * (1 - kept) / 2);
        for (int y = top; y < bottom; ++y) {
            if (y >= top + cut && y < bottom - cut) continue;
            for (int x = left; x < left + 17 * 3; ++x) symbol.set(x, y, 255);
            for (int x = right - 18 * 3; x < right; ++x) symbol.set(x, y, 255);
        }
        const auto found = decodeAll(onPage(symbol), PDF_ONLY);
        ASSERT_EQ(found.size(), 1u) << "patterns kept over " << kept << " of the height";
        EXPECT_EQ(found[0].data, data);
        // The corners reach the symbol's rows beyond the patterns, within
        // a row (three modules).
        EXPECT_LE(found[0].corners[1], 30 + top + 9);
        EXPECT_GE(found[0].corners[5], 30 + bottom - 9);
    }
}

#endif

// The corpus images that once failed, each with why; empty `data` means the
// image's expectation with its backslashes doubled.
TEST(Pdf417Corpus, OnceMissedImagesRead) {
    VYKO_REQUIRE_CORPUS();
    const struct {
        const char *set, *name, *why;
        std::string data;
    } cases[] = {
        {"pdf417-1", "11.png", "the start pattern begins at column 0: no quiet zone for the traces", ""},
        {"pdf417-1", "12-mixed-ecis.png", "no quiet zone; ECIs interrupt byte compaction between its groups",
         "AB\\000010\\000020\x93_\xe4\xaa\x83" "e\\000030\\000029\xf7\xfe\xb0\xf2\xf4\xf6\\000008\\000009"
         "\xe1\\810898\\000022\x90\\000004\xac\\810901"},
        {"pdf417-1", "13-readerinit.png", "no quiet zone; 921 reader initialisation", ""},
        {"pdf417-2", "24.png", "no quiet zone; the data ends in a Macro PDF417 control block", ""},
        {"pdf417-2", "06.png", "paper lit below the fixed light threshold: quiet zone and outer bar merged", ""},
        {"pdf417-2", "15.png", "the same, and the row indicators misread with the fixed levels", ""},
        {"pdf417-2", "18.png", "the same, with 1.1 pixels of blur", ""},
        {"pdf417-2", "25.png",
         "a start pattern of a third of the symbol's height and no stop pattern: the inner trace ran on along "
         "the row indicator, and the rows beyond the pattern were not swept",
         ""},
    };
    for (const auto &c : cases) {
        const auto items = corpusSet(c.set);
        const auto item = std::find_if(items.begin(), items.end(), [&](const CorpusItem &i) {
            return i.imagePath.size() >= std::string(c.name).size() &&
                   i.imagePath.compare(i.imagePath.size() - std::string(c.name).size(), std::string::npos, c.name) == 0;
        });
        if (item == items.end()) GTEST_SKIP() << "corpus image " << c.set << "/" << c.name << " not found";
        GreyImage image = loadGrey(item->imagePath);
        ASSERT_FALSE(image.empty()) << c.name;
        if (image.width < 64 || image.height < 64) {
            GreyImage padded = blankPage(std::max(image.width, 64), std::max(image.height, 64));
            placeOnPage(padded, image, 0, 0);
            image = padded;
        }
        const auto found = decodeAll(image, PDF_ONLY);
        ASSERT_EQ(found.size(), 1u) << c.name << ": " << c.why;
        EXPECT_EQ(found[0].data, c.data.empty() ? doubledBackslashes(item->expected) : c.data) << c.name;
    }
}
