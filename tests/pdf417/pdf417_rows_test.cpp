// PDF417 codeword rows: cell votes, row lines read into the matrices, the
// sweep across a drawn symbol, and the assembly with erasures, correction
// and the length descriptor check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/memory.h"
#include "core/results.h"
#include "pdf417/pdf417_codewords.h"
#include "pdf417/pdf417_ecc.h"
#include "pdf417/pdf417_fixture.h"
#include "pdf417/pdf417_rows.h"
#include "pdf417/pdf417_rs_encoder.h"

namespace vyko {
namespace {

using test::DescribedImage;

// ---- Cell votes ----------------------------------------------------------------

struct VoteCase {
    std::vector<int32_t> votes;
    int32_t primary, primaryCount, secondary;
};

TEST(Pdf417CellVote, TheValueThatKeepsComingBackWins) {
    const VoteCase cases[] = {
        {{5}, 5, 1, -1},
        {{5, 5, 5}, 5, 3, -1},
        // The first 7 lowers 5 to 1 and challenges, the second takes over.
        {{5, 5, 7, 7}, 7, 2, 5},
        // A third value replaces the challenger, not the leader.
        {{5, 7, 9}, 5, 1, 9},
        {{5, 7, 7}, 7, 2, 5},
        // A strong leader only loses a vote to a returning challenger.
        {{5, 5, 5, 7, 7}, 5, 1, 7},
        {{5, 5, 7, 9, 7}, 5, 1, 7},
    };
    for (const VoteCase &c : cases) {
        CodewordCell primary{}, secondary{};
        for (int32_t v : c.votes) voteCodewordCell(primary, secondary, v, v % 3);
        EXPECT_EQ(primary.value, c.primary);
        EXPECT_EQ(primary.count, c.primaryCount);
        EXPECT_EQ(primary.cluster, c.primary % 3) << "the cluster travels with the value";
        if (c.secondary < 0) {
            EXPECT_EQ(secondary.count, 0);
        } else {
            EXPECT_GT(secondary.count, 0);
            EXPECT_EQ(secondary.value, c.secondary);
            EXPECT_EQ(secondary.cluster, c.secondary % 3);
        }
    }
}

// ---- Symbols built from codewords ---------------------------------------------

// The eight element widths (modules) of a codeword from its distances in the
// table: with e1 chosen each distance gives the next element.
std::vector<int32_t> codewordModules(int32_t cluster, int32_t value) {
    uint32_t key = 0;
    for (const Pdf417CodewordEntry &e : PDF417_CODEWORD_TABLE[cluster])
        if (e.value == value) key = e.key;
    int32_t t[6];
    for (int32_t i = 0; i < 6; ++i) t[i] = static_cast<int32_t>((key >> (4 * (5 - i))) & 15);
    for (int32_t e1 = 1; e1 <= 6; ++e1) {
        std::vector<int32_t> e{e1};
        for (int32_t i = 0; i < 6; ++i) e.push_back(t[i] - e.back());
        e.push_back(17 - test::sum(e));
        if (std::all_of(e.begin(), e.end(), [](int32_t w) { return w >= 1 && w <= 6; })) return e;
    }
    ADD_FAILURE() << "no widths for cluster " << cluster << " value " << value;
    return {};
}

const std::vector<int32_t> START_MODULES = {8, 1, 1, 1, 1, 1, 1, 3};
const std::vector<int32_t> STOP_MODULES = {7, 1, 1, 3, 1, 1, 1, 2, 1};

// A symbol of rows x cols data codewords, row by row, with its row
// indicators (ISO/IEC 15438 row indicator rule).
struct SymbolCodewords {
    int32_t rows, cols, ecLevel;
    std::vector<int32_t> codewords;

    int32_t at(int32_t r, int32_t c) const { return codewords[static_cast<size_t>(r * cols + c)]; }
    int32_t leftIndicator(int32_t r) const {
        const int32_t q[3] = {(rows - 1) / 3, ecLevel * 3 + (rows - 1) % 3, cols - 1};
        return 30 * (r / 3) + q[r % 3];
    }
    int32_t rightIndicator(int32_t r) const {
        const int32_t q[3] = {cols - 1, (rows - 1) / 3, ecLevel * 3 + (rows - 1) % 3};
        return 30 * (r / 3) + q[r % 3];
    }
    // The elements (modules) of row r from the left edge of the start
    // pattern to the end of the stop pattern, bar first.
    std::vector<int32_t> rowModules(int32_t r) const {
        std::vector<int32_t> m = START_MODULES;
        auto add = [&](int32_t value) {
            for (int32_t w : codewordModules(r % 3, value)) m.push_back(w);
        };
        add(leftIndicator(r));
        for (int32_t c = 0; c < cols; ++c) add(at(r, c));
        add(rightIndicator(r));
        m.insert(m.end(), STOP_MODULES.begin(), STOP_MODULES.end());
        return m;
    }
};

// Text codewords of letters (two per codeword), padded with the text latch,
// behind the length descriptor, followed by the check codewords.
SymbolCodewords symbolOf(int32_t rows, int32_t cols, int32_t ecLevel, const std::string &letters) {
    const int32_t k = 2 << ecLevel, n = rows * cols;
    std::vector<int32_t> data{n - k};
    for (size_t i = 0; i < letters.size(); i += 2) {
        const int32_t hi = letters[i] - 'A', lo = i + 1 < letters.size() ? letters[i + 1] - 'A' : 29;
        data.push_back(hi * 30 + lo);
    }
    while (static_cast<int32_t>(data.size()) < n - k) data.push_back(900);
    return {rows, cols, ecLevel, test::encodeSymbol(data, k)};
}

// A line over row r as the sweep sees it: a light quiet zone token (when
// quiet), then the row's elements in reading order, then the quiet zone.
std::vector<ScanToken> rowLine(const SymbolCodewords &s, int32_t r, bool fromStop, bool quiet = true,
                               int32_t moduleSize = 2) {
    std::vector<int32_t> m = s.rowModules(r);
    if (fromStop) std::reverse(m.begin(), m.end());
    std::vector<ScanToken> tokens;
    if (quiet) tokens.push_back({0, 0, 0, 0, PDF417_KIND_LINE, 1, 10 * moduleSize});
    for (size_t i = 0; i < m.size(); ++i)
        tokens.push_back({0, 0, 0, 0, PDF417_KIND_LINE, i % 2 == 0 ? 0 : 1, m[i] * moduleSize});
    tokens.push_back({0, 0, 0, 0, PDF417_KIND_LINE, 1, 10 * moduleSize});
    return tokens;
}

// The two matrices of a SymbolInfo.
struct Matrices {
    std::vector<CodewordCell> primary, secondary;
    SymbolInfo info{};

    Matrices(int32_t rows, int32_t cols, int32_t ecLevel, int32_t patternType)
        : primary(static_cast<size_t>(rows * cols)), secondary(static_cast<size_t>(rows * cols)) {
        info = {patternType, ecLevel, rows, cols, primary.data(), secondary.data(), 0, 0, 0.0f, 0.0f, false};
    }
    const CodewordCell &cell(int32_t r, int32_t c) const { return primary[static_cast<size_t>(r * info.cols + c)]; }
    int32_t voted() const {
        return static_cast<int32_t>(
            std::count_if(primary.begin(), primary.end(), [](const CodewordCell &c) { return c.count > 0; }));
    }
};

// ---- Reading one line ------------------------------------------------------------

TEST(Pdf417ReadCodewordRow, VotesEveryCodewordOfTheRowItsIndicatorNames) {
    const SymbolCodewords s = symbolOf(7, 4, 1, "ROWREADING");
    for (bool fromStop : {false, true}) {
        for (bool quiet : {true, false}) {
            SCOPED_TRACE(testing::Message() << (fromStop ? "from the stop pattern" : "from the start pattern")
                                            << (quiet ? ", quiet zone first" : ", bar first"));
            Matrices m(7, 4, 1, fromStop ? PDF417_STOP_PATTERN : PDF417_START_PATTERN);
            const std::vector<ScanToken> line = rowLine(s, 5, fromStop, quiet);
            readCodewordRow(m.info, line.data(), static_cast<int32_t>(line.size()));
            EXPECT_EQ(m.voted(), 4);
            for (int32_t c = 0; c < 4; ++c) {
                // Cells keep the line's order: read from the right, the last
                // column comes first.
                const int32_t column = fromStop ? 3 - c : c;
                EXPECT_EQ(m.cell(5, c).value, s.at(5, column)) << "cell " << c;
                EXPECT_EQ(m.cell(5, c).count, 1);
                EXPECT_EQ(m.cell(5, c).cluster, 5 % 3);
            }
        }
    }
}

// Beyond the ends of a partial pattern the lines begin beside it: the row
// indicator comes first, after the light token the line starts in.
TEST(Pdf417ReadCodewordRow, LinesFromBesideThePatternBeginWithTheIndicator) {
    const SymbolCodewords s = symbolOf(7, 4, 1, "ROWREADING");
    for (bool fromStop : {false, true}) {
        SCOPED_TRACE(fromStop ? "from the stop pattern" : "from the start pattern");
        Matrices m(7, 4, 1, fromStop ? PDF417_STOP_PATTERN : PDF417_START_PATTERN);
        std::vector<ScanToken> line = rowLine(s, 2, fromStop);
        const int32_t pattern = fromStop ? PDF417_STOP_TOKENS : PDF417_START_TOKENS;
        line.erase(line.begin() + 1, line.begin() + 1 + pattern);
        readCodewordRow(m.info, line.data(), static_cast<int32_t>(line.size()));
        EXPECT_EQ(m.voted(), 0) << "read as a line over the pattern";
        m.info.linesFromInnerEdge = true;
        readCodewordRow(m.info, line.data(), static_cast<int32_t>(line.size()));
        EXPECT_EQ(m.voted(), 4);
        for (int32_t c = 0; c < 4; ++c) EXPECT_EQ(m.cell(2, c).value, s.at(2, fromStop ? 3 - c : c)) << "cell " << c;
    }
}

TEST(Pdf417ReadCodewordRow, IgnoresLinesThatNameNoRowOfTheSymbol) {
    // Built as a 9-row symbol, read as one of 6 rows: rows 6 to 8 are beyond it.
    const SymbolCodewords s = symbolOf(9, 2, 1, "ABC");
    Matrices m(6, 2, 1, PDF417_START_PATTERN);
    for (int32_t r = 6; r < 9; ++r) {
        const std::vector<ScanToken> line = rowLine(s, r, false);
        readCodewordRow(m.info, line.data(), static_cast<int32_t>(line.size()));
    }
    EXPECT_EQ(m.voted(), 0);
    // An indicator that no cluster knows.
    std::vector<ScanToken> line = rowLine(s, 1, false);
    line[9].width += 6;
    readCodewordRow(m.info, line.data(), static_cast<int32_t>(line.size()));
    EXPECT_EQ(m.voted(), 0);
    // Impossible symbol parameters read nothing.
    Matrices bad(6, 2, 1, PDF417_START_PATTERN);
    bad.info.cols = 31;
    readCodewordRow(bad.info, line.data(), static_cast<int32_t>(line.size()));
    bad.info.cols = 2;
    bad.info.secondary = nullptr;
    readCodewordRow(bad.info, rowLine(s, 1, false).data(), 40);
    EXPECT_EQ(bad.voted(), 0);
}

TEST(Pdf417ReadCodewordRow, ReadsACodewordOnlyWhenTheTokenAfterItExists) {
    const SymbolCodewords s = symbolOf(6, 3, 1, "CUT");
    const std::vector<ScanToken> line = rowLine(s, 2, false);
    const int32_t base = 9; // quiet zone token and the start pattern
    struct Cut {
        int32_t count, voted;
    };
    for (const Cut cut : {Cut{base + 8, 0}, Cut{base + 16, 0}, Cut{base + 17, 1}, Cut{base + 24, 1},
                          Cut{base + 25, 2}, Cut{base + 33, 3}}) {
        Matrices m(6, 3, 1, PDF417_START_PATTERN);
        readCodewordRow(m.info, line.data(), cut.count);
        EXPECT_EQ(m.voted(), cut.voted) << cut.count << " tokens";
    }
}

// ---- Assembly and correction --------------------------------------------------------

struct Pdf417Assembly : ::testing::Test {
    DecoderContext context{};
    DecodedSymbol symbol;

    // Fills the matrix with the symbol's codewords in the order a line reads
    // them.
    static void fill(Matrices &m, const SymbolCodewords &s) {
        for (int32_t r = 0; r < s.rows; ++r)
            for (int32_t c = 0; c < s.cols; ++c) {
                const int32_t column = m.info.patternType == PDF417_START_PATTERN ? c : s.cols - 1 - c;
                voteCodewordCell(m.primary[static_cast<size_t>(r * s.cols + c)],
                                 m.secondary[static_cast<size_t>(r * s.cols + c)], s.at(r, column), r % 3);
            }
    }
    static void empty(Matrices &m, int32_t count) {
        // Every seventh cell, wrapping, so that the erasures spread.
        for (int32_t i = 0, at = 0; i < count; ++i, at = (at + 7) % static_cast<int32_t>(m.primary.size()))
            m.primary[static_cast<size_t>(at)] = {};
    }
    std::string data() const {
        return !symbol.data ? std::string() : std::string(reinterpret_cast<const char *>(symbol.data.data));
    }
};

TEST_F(Pdf417Assembly, DecodesAnIntactSymbolReadFromEitherSide) {
    const SymbolCodewords s = symbolOf(5, 3, 2, "ASSEMBLY");
    for (int32_t type : {PDF417_START_PATTERN, PDF417_STOP_PATTERN}) {
        Matrices m(5, 3, 2, type);
        fill(m, s);
        ASSERT_EQ(assembleAndCorrect(m.info, symbol), STATUS_OK);
        EXPECT_EQ(symbol.symbology, SYMBOLOGY_PDF417);
        EXPECT_EQ(data(), "ASSEMBLY");
    }
}

TEST_F(Pdf417Assembly, EmptyCellsAreErasuresWithinTheLevelsMargin) {
    struct Case {
        int32_t ecLevel, empty;
        StatusCode expected;
    };
    // Level 3 has 16 check codewords and takes 12 erasures; levels 0 and 1 none.
    for (const Case c : {Case{3, 12, STATUS_OK}, Case{3, 13, STATUS_FAILED}, Case{0, 1, STATUS_FAILED},
                         Case{1, 1, STATUS_FAILED}, Case{2, 4, STATUS_OK}, Case{2, 5, STATUS_FAILED}}) {
        const SymbolCodewords s = symbolOf(10, 4, c.ecLevel, "ERASED");
        Matrices m(10, 4, c.ecLevel, PDF417_START_PATTERN);
        fill(m, s);
        empty(m, c.empty);
        EXPECT_EQ(assembleAndCorrect(m.info, symbol), c.expected)
            << "level " << c.ecLevel << ", " << c.empty << " empty cells";
        if (c.expected == STATUS_OK) {
            EXPECT_EQ(data(), "ERASED");
        }
    }
}

TEST_F(Pdf417Assembly, CorrectsWrongCellsAndChecksTheLengthDescriptor) {
    const SymbolCodewords s = symbolOf(6, 4, 2, "WRONG");
    Matrices m(6, 4, 2, PDF417_START_PATTERN);
    fill(m, s);
    for (int32_t i : {1, 6, 13, 22}) m.primary[static_cast<size_t>(i)].value = (m.primary[i].value + 100) % 929;
    ASSERT_EQ(assembleAndCorrect(m.info, symbol), STATUS_OK);
    EXPECT_EQ(data(), "WRONG");

    // A consistent symbol whose descriptor does not count n - k codewords.
    SymbolCodewords wrongLength = s;
    std::vector<int32_t> dataPart(s.codewords.begin(), s.codewords.end() - 8);
    dataPart[0] = 5;
    wrongLength.codewords = test::encodeSymbol(dataPart, 8);
    Matrices w(6, 4, 2, PDF417_START_PATTERN);
    fill(w, wrongLength);
    EXPECT_EQ(assembleAndCorrect(w.info, symbol), STATUS_FAILED);
}

TEST_F(Pdf417Assembly, RefusesImpossibleSymbols) {
    // 3 x 1 at level 1: 4 check codewords in 3 positions.
    Matrices tiny(3, 1, 1, PDF417_START_PATTERN);
    for (CodewordCell &c : tiny.primary) c = {1, 1, 0};
    EXPECT_EQ(assembleAndCorrect(tiny.info, symbol), STATUS_FAILED);
    // More codewords than GF(929) can number.
    Matrices huge(90, 11, 0, PDF417_START_PATTERN);
    for (CodewordCell &c : huge.primary) c = {0, 1, 0};
    EXPECT_EQ(assembleAndCorrect(huge.info, symbol), STATUS_FAILED);
    Matrices m(6, 2, 1, PDF417_START_PATTERN);
    for (auto change : {+[](SymbolInfo &i) { i.rows = 2; }, +[](SymbolInfo &i) { i.rows = 91; },
                        +[](SymbolInfo &i) { i.cols = 0; }, +[](SymbolInfo &i) { i.ecLevel = 9; },
                        +[](SymbolInfo &i) { i.primary = nullptr; }}) {
        SymbolInfo info = m.info;
        change(info);
        EXPECT_EQ(assembleAndCorrect(info, symbol), STATUS_FAILED);
    }
    EXPECT_EQ(symbol.symbology, 0u);
}

TEST_F(Pdf417Assembly, ItsWorkArraysRunOutCleanly) {
    const SymbolCodewords s = symbolOf(5, 3, 2, "MEMORY");
    Matrices m(5, 3, 2, PDF417_START_PATTERN);
    fill(m, s);
    for (long n = 1; n <= 2; ++n) {
        const long live = allocationsLive();
        setAllocationFailure(n);
        EXPECT_EQ(assembleAndCorrect(m.info, symbol), STATUS_NO_MEMORY);
        setAllocationFailure(0);
        EXPECT_EQ(allocationsLive(), live);
    }
}

// ---- Sweeps over a drawn symbol ---------------------------------------------------------

// Draws the symbol upright: every row rowHeight pixels high, modules
// moduleSize pixels wide, a quiet zone of 10 modules around it.
struct DrawnSymbol {
    static constexpr int32_t MODULE = 2, ROW_HEIGHT = 6, QUIET = 20;
    SymbolCodewords s;
    DescribedImage image;

    explicit DrawnSymbol(const SymbolCodewords &codewords)
        : s(codewords), image(2 * QUIET + MODULE * (17 * (codewords.cols + 4) + 1),
                              2 * QUIET + ROW_HEIGHT * codewords.rows) {
        for (int32_t r = 0; r < s.rows; ++r) {
            int32_t x = QUIET;
            const std::vector<int32_t> m = s.rowModules(r);
            for (size_t i = 0; i < m.size(); ++i) {
                if (i % 2 == 0) image.fillRect(x, QUIET + r * ROW_HEIGHT, m[i] * MODULE, ROW_HEIGHT, 0);
                x += m[i] * MODULE;
            }
        }
        image.d.meanLevel = 128;
    }
    Point outerTop() const { return {QUIET - 1, QUIET}; }
    Point outerBottom() const { return {QUIET - 1, QUIET + ROW_HEIGHT * s.rows}; }
    Point outerTopRight() const { return {image.grey.width - QUIET, QUIET}; }
    Point outerBottomRight() const { return {image.grey.width - QUIET, QUIET + ROW_HEIGHT * s.rows}; }
};

struct Pdf417Sweep : Pdf417Assembly {
    const ScanThresholds thresholds{DEFAULT_DARK_THRESHOLD, DEFAULT_LIGHT_THRESHOLD, DEFAULT_STACKED_THRESHOLD};
};

TEST_F(Pdf417Sweep, EveryScannerReadsTheSymbolFromEitherSide) {
    DrawnSymbol drawn(symbolOf(9, 3, 2, "SWEEPING"));
    struct Scanner {
        RunScanner scan;
        bool grid;
    };
    for (const Scanner scanner : {Scanner{scanLineRuns, false}, Scanner{scanLineRunsMean, false},
                                  Scanner{scanGridRuns, true}, Scanner{scanGridRunsMean, true}}) {
        for (int32_t type : {PDF417_START_PATTERN, PDF417_STOP_PATTERN}) {
            SCOPED_TRACE(testing::Message() << "grid " << scanner.grid << ", pattern type " << type);
            Matrices m(9, 3, 2, type);
            const bool start = type == PDF417_START_PATTERN;
            const Point from = start ? drawn.outerTop() : drawn.outerTopRight();
            const Point to = start ? drawn.outerBottom() : drawn.outerBottomRight();
            const Point ahead{from.x + (start ? 10 : -10), from.y};
            ASSERT_EQ(sweepCodewordRows(to, drawn.image.d, thresholds, scanner.scan, from, from, ahead, m.info,
                                        scanner.grid, symbol),
                      STATUS_OK);
            EXPECT_EQ(data(), "SWEEPING");
            // Every row is crossed by several lines: each cell collects votes.
            for (const CodewordCell &c : m.primary) EXPECT_GE(c.count, 2);
        }
    }
}

TEST_F(Pdf417Sweep, ASweepWithoutLengthOrOutsideTheImageReadsNothing) {
    DrawnSymbol drawn(symbolOf(9, 3, 2, "NOTHING"));
    Matrices m(9, 3, 2, PDF417_START_PATTERN);
    const Point top = drawn.outerTop();
    const Point ahead{top.x + 10, top.y};
    // The to-point is not scanned: a sweep onto its own start scans no line.
    EXPECT_EQ(sweepCodewordRows(top, drawn.image.d, thresholds, scanLineRuns, top, top, ahead, m.info, false, symbol),
              STATUS_FAILED);
    // Far outside the image, in both directions.
    EXPECT_EQ(sweepCodewordRows({-5000, 40000}, drawn.image.d, thresholds, scanGridRuns, {-5000, -40000}, top, ahead,
                                m.info, true, symbol),
              STATUS_FAILED);
    EXPECT_EQ(sweepCodewordRows({INT32_MAX, INT32_MAX}, drawn.image.d, thresholds, scanLineRuns, {INT32_MIN, INT32_MIN},
                                top, ahead, m.info, true, symbol),
              STATUS_FAILED);
    EXPECT_EQ(m.voted(), 0);
    EXPECT_EQ(sweepCodewordRows(drawn.outerBottom(), drawn.image.d, thresholds, nullptr, top, top, ahead, m.info, false,
                                symbol),
              STATUS_FAILED);
    // Its line buffer runs out cleanly.
    const long live = allocationsLive();
    setAllocationFailure(1);
    EXPECT_EQ(sweepCodewordRows(drawn.outerBottom(), drawn.image.d, thresholds, scanLineRuns, top, top, ahead, m.info,
                                false, symbol),
              STATUS_NO_MEMORY);
    setAllocationFailure(0);
    EXPECT_EQ(allocationsLive(), live);
}

// Votes of all sweeps of a candidate add up: a sweep that reads only the
// top rows and one that reads only the bottom rows together give the symbol.
TEST_F(Pdf417Sweep, SweepsOfOneCandidateAddUp) {
    DrawnSymbol drawn(symbolOf(12, 2, 1, "HALVES"));
    Matrices m(12, 2, 1, PDF417_START_PATTERN);
    const Point top = drawn.outerTop(), bottom = drawn.outerBottom();
    const Point middle{top.x, (top.y + bottom.y) / 2};
    const Point ahead{top.x + 10, top.y};
    EXPECT_EQ(
        sweepCodewordRows(middle, drawn.image.d, thresholds, scanLineRuns, top, top, ahead, m.info, false, symbol),
        STATUS_FAILED);
    EXPECT_EQ(
        sweepCodewordRows(bottom, drawn.image.d, thresholds, scanLineRuns, middle, top, ahead, m.info, false, symbol),
        STATUS_OK);
    EXPECT_EQ(data(), "HALVES");
}

} // namespace
} // namespace vyko
