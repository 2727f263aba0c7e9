/*
 * Checks the compiled PDF417 symbol character table from three sides. One test looks at its
 * structure, one at a few fixed characters, and one at a tab-separated file that is read at run
 * time. The last two turn element widths into a key with keyOf and find it by a plain scan in
 * compiledValue, so an error in lookupCodeword can't hide one in the table. Only the file test
 * goes on to exercise pairUnits and lookupCodeword, in both reading directions.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pdf417/pdf417_codewords.h"
#include "pdf417/pdf417_outline.h"

namespace vyko {
namespace {

// One row of the symbol character table file.
struct TableRow {
    // The cluster is kept as its number 0, 3 or 6; clusterIndexOf turns it into a table index.
    int32_t cluster, value;
    uint32_t pattern;
    std::vector<int32_t> widths;
};

std::string tablePath() { return std::string(VYKO_TABLES_DIR) + "/pdf417-symbols.tsv"; }

// A file that can't be opened gives no lines and so an empty vector, which the file test takes as
// a reason to skip. The first line that is neither empty nor a '#' comment is dropped as the
// header.
std::vector<TableRow> readTable(const std::string &path) {
    std::vector<TableRow> rows;
    std::ifstream in(path);
    std::string line;
    bool header = true;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (header) {
            header = false;
            continue;
        }
        std::istringstream fields(line);
        TableRow row{};
        std::string pattern;
        fields >> row.cluster >> row.value >> pattern;
        row.pattern = static_cast<uint32_t>(std::stoul(pattern, nullptr, 16));
        int32_t w = 0;
        while (fields >> w) row.widths.push_back(w);
        rows.push_back(row);
    }
    return rows;
}

// Packs six sums of neighbouring widths, four bits each, the first one highest: 3 1 1 1 1 1 3 6
// gives 4 2 2 2 2 4, or 0x422224. The eighth width isn't read, as the total of 17 modules fixes
// it. Needs at least seven widths.
uint32_t keyOf(const std::vector<int32_t> &e) {
    uint32_t key = 0;
    for (size_t i = 0; i < 6; ++i) key = (key << 4) | static_cast<uint32_t>(e[i] + e[i + 1]);
    return key;
}

int32_t clusterIndexOf(int32_t cluster) { return cluster / 3; }

// The compiled value of a key, searched without the lookup under test.
int32_t compiledValue(int32_t clusterIndex, uint32_t key) {
    for (const Pdf417CodewordEntry &e : PDF417_CODEWORD_TABLE[clusterIndex])
        if (e.key == key) return e.value;
    // No codeword has the value -1, so a missing key can't pass for a match.
    return -1;
}

TEST(Pdf417CodewordTable, EachClusterHoldsEveryValueOnceSortedByKey) {
    for (int32_t k = 0; k < PDF417_CLUSTER_COUNT; ++k) {
        SCOPED_TRACE(testing::Message() << "cluster " << 3 * k);
        std::set<int32_t> values;
        for (int32_t i = 0; i < PDF417_CODEWORD_VALUES; ++i) {
            const Pdf417CodewordEntry &e = PDF417_CODEWORD_TABLE[k][i];
            values.insert(e.value);
            if (i > 0) {
                // Strictly less, so a duplicate key fails as well as a wrong order.
                EXPECT_LT(PDF417_CODEWORD_TABLE[k][i - 1].key, e.key) << "entry " << i;
            }
            // Each distance spans a bar and a space of 1 to 6 modules.
            for (int32_t d = 0; d < PDF417_CODEWORD_DISTANCES; ++d) {
                const uint32_t t = (e.key >> (4 * d)) & 15;
                EXPECT_TRUE(t >= 2 && t <= 9) << "value " << e.value;
            }
        }
        EXPECT_EQ(values.size(), static_cast<size_t>(PDF417_CODEWORD_VALUES));
        EXPECT_EQ(*values.begin(), 0);
        EXPECT_EQ(*values.rbegin(), 928);
    }
}

TEST(Pdf417CodewordTable, KnownCharactersOfTheStandard) {
    // The first and last characters of the three clusters (ISO/IEC 15438,
    // Annex A); checked even where the table file is not at hand.
    struct Case {
        int32_t clusterIndex, value;
        std::vector<int32_t> widths;
    };
    const Case cases[] = {
        {0, 0, {3, 1, 1, 1, 1, 1, 3, 6}},   {0, 1, {4, 1, 1, 1, 1, 1, 4, 4}},
        {0, 928, {2, 1, 5, 1, 4, 1, 1, 2}}, {1, 0, {5, 1, 1, 1, 1, 1, 2, 5}},
        {2, 0, {2, 1, 1, 1, 1, 1, 5, 5}},   {2, 928, {3, 3, 6, 1, 1, 1, 1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "cluster " << 3 * c.clusterIndex << " value " << c.value);
        EXPECT_EQ(compiledValue(c.clusterIndex, keyOf(c.widths)), c.value);
    }
}

TEST(Pdf417CodewordTable, MatchesTheTableFile) {
    const std::vector<TableRow> rows = readTable(tablePath());
    if (rows.empty()) GTEST_SKIP() << "no table file at " << tablePath();
    ASSERT_EQ(rows.size(), static_cast<size_t>(PDF417_CLUSTER_COUNT * PDF417_CODEWORD_VALUES));
    int32_t mismatches = 0;
    for (const TableRow &row : rows) {
        // Must come before keyOf and the pair loop, which index the widths unchecked.
        ASSERT_EQ(row.widths.size(), 8u) << "cluster " << row.cluster << " value " << row.value;
        const int32_t k = clusterIndexOf(row.cluster);
        // The division alone would let cluster 4 pass as index 1, hence the remainder test.
        ASSERT_TRUE(row.cluster % 3 == 0 && k >= 0 && k < PDF417_CLUSTER_COUNT) << row.cluster;
        if (compiledValue(k, keyOf(row.widths)) != row.value) {
            ++mismatches;
            ADD_FAILURE() << "cluster " << row.cluster << " value " << row.value << " differs";
        }
        // The table file's element widths at three pixels per module read back
        // through the lookup in both directions.
        int32_t pairs[7], reversed[7];
        for (int32_t i = 0; i < 7; ++i) {
            const int32_t a = 3 * row.widths[static_cast<size_t>(i)], b = 3 * row.widths[static_cast<size_t>(i) + 1];
            pairs[i] = pairUnits(a, b, 3 * PDF417_CODEWORD_MODULES, PDF417_CODEWORD_MODULES);
            // Read from the other end, the last pair comes first.
            reversed[6 - i] = pairs[i];
        }
        mismatches += lookupCodeword(pairs, k, PDF417_START_PATTERN) != row.value;
        mismatches += lookupCodeword(reversed, k, PDF417_STOP_PATTERN) != row.value;
    }
    EXPECT_EQ(mismatches, 0);
}

} // namespace
} // namespace vyko
