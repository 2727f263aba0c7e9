// What fuzzing found, kept found: every input saved under fuzz/regressions/
// and every seed under fuzz/corpus/ is replayed through the harness of its
// target (the same code the fuzzers run), and each fault the fuzzers showed
// has a test of its own here.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "../../fuzz/codewords_harness.h"
#include "../../fuzz/decode_harness.h"
#include "../../fuzz/pages_harness.h"
#include "../../fuzz/properties_harness.h"
#include "matrix/datamatrix/dm_correct.h"
#include "matrix/reed_solomon.h"
#include "vyko.h"

namespace vyko {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> readFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<fs::path> inputsOf(const std::string &kind, const std::string &target) {
    std::vector<fs::path> files;
    fs::path dir = fs::path(VYKO_SOURCE_DIR) / "fuzz" / kind / target;
    if (fs::is_directory(dir))
        for (const auto &entry : fs::directory_iterator(dir))
            if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// A broken harness invariant fails the test instead of aborting the run.
std::string gViolation;
void recordViolation(const char *what) {
    if (gViolation.empty()) gViolation = what;
}

struct Target {
    const char *name;
    int (*run)(const uint8_t *, size_t);
};
void PrintTo(const Target &target, std::ostream *out) { *out << target.name; }

const Target TARGETS[] = {
    {"decode", fuzz::runDecodeInput},
    {"codewords", fuzz::runCodewordsInput},
    {"properties", fuzz::runPropertiesInput},
    {"pages", fuzz::runPagesInput},
};

class FuzzReplay : public ::testing::TestWithParam<Target> {
  protected:
    void SetUp() override { fuzz::violationHandler = recordViolation; }
    void TearDown() override { fuzz::violationHandler = fuzz::abortOnViolation; }

    void replay(const std::string &kind) {
        for (const fs::path &file : inputsOf(kind, GetParam().name)) {
            std::vector<uint8_t> bytes = readFile(file);
            gViolation.clear();
            GetParam().run(bytes.data(), bytes.size());
            EXPECT_EQ(gViolation, "") << file;
        }
    }
};

TEST_P(FuzzReplay, SavedFindingsStayFixed) {
    if (GetParam().run == fuzz::runPagesInput) return; // PagesReplay takes them one by one
    replay("regressions");
}

TEST_P(FuzzReplay, SeedsRunClean) {
    ASSERT_FALSE(inputsOf("corpus", GetParam().name).empty()) << "no seeds for " << GetParam().name;
    replay("corpus");
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(TARGETS),
                         [](const ::testing::TestParamInfo<Target> &info) { return std::string(info.param.name); });

// The pages target's findings one to a test: each decodes a page of up to
// 4000 x 4000 pixels, and the test runner shares them out among its jobs.
class PagesReplay : public ::testing::TestWithParam<fs::path> {
  protected:
    void SetUp() override { fuzz::violationHandler = recordViolation; }
    void TearDown() override { fuzz::violationHandler = fuzz::abortOnViolation; }
};

TEST_P(PagesReplay, StaysFixed) {
    std::vector<uint8_t> bytes = readFile(GetParam());
    gViolation.clear();
    fuzz::runPagesInput(bytes.data(), bytes.size());
    EXPECT_EQ(gViolation, "");
}

INSTANTIATE_TEST_SUITE_P(Findings, PagesReplay, ::testing::ValuesIn(inputsOf("regressions", "pages")),
                         [](const ::testing::TestParamInfo<fs::path> &info) {
                             std::string name = info.param.filename().string();
                             for (char &c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PagesReplay);

// ---- Reed-Solomon: a locator longer than the syndromes can support --------------

const int32_t DM_POLYNOMIAL[9] = {1, 0, 1, 1, 0, 1, 0, 0, 1}; // x^8 + x^5 + x^3 + x^2 + 1

// With an odd parity count p every other codeword lies more than p / 2 + 1
// symbols away from a codeword with p / 2 + 1 errors, so the block can only
// be refused. Berlekamp-Massey still finds a locator of degree p / 2 + 1,
// and in a short block it may have that many roots: the decoder took it.
TEST(FuzzFindingReedSolomon, OneErrorBeyondCapacityIsRefused) {
    std::mt19937 rng(2024);
    for (int32_t parity : {3, 5, 7, 9}) {
        RsCodecHolder codec(rsCreate(DM_POLYNOMIAL, parity, 1));
        ASSERT_TRUE(codec);
        const int32_t capacity = parity / 2;
        for (int round = 0; round < 400; ++round) {
            const int32_t length = parity + 1 + static_cast<int32_t>(rng() % 12);
            std::vector<int32_t> block(RS_BLOCK_LENGTH, 0); // the zero codeword, shortened
            std::vector<int32_t> positions(static_cast<size_t>(length));
            for (int32_t i = 0; i < length; ++i) positions[static_cast<size_t>(i)] = i;
            std::shuffle(positions.begin(), positions.end(), rng);
            for (int32_t e = 0; e <= capacity; ++e)
                block[static_cast<size_t>(positions[static_cast<size_t>(e)])] = 1 + static_cast<int32_t>(rng() % 255);
            EXPECT_EQ(rsDecodeShortened(codec.get(), block.data(), length), -1)
                << "parity " << parity << " length " << length << " round " << round;
        }
    }
}

TEST(FuzzFindingReedSolomon, ErrorsWithinCapacityAreStillCorrected) {
    for (int32_t parity : {3, 5, 7, 10}) {
        RsCodecHolder codec(rsCreate(DM_POLYNOMIAL, parity, 1));
        ASSERT_TRUE(codec);
        std::vector<int32_t> block(RS_BLOCK_LENGTH, 0);
        for (int32_t e = 0; e < parity / 2; ++e) block[static_cast<size_t>(3 * e)] = 0x5a + e;
        EXPECT_EQ(rsDecodeShortened(codec.get(), block.data(), 3 * parity), parity / 2) << "parity " << parity;
        EXPECT_EQ(std::count(block.begin(), block.end(), 0), RS_BLOCK_LENGTH) << "parity " << parity;
    }
}

// The fuzzer's input: a 10 x 10 symbol (3 data, 5 error correction
// codewords) whose last three codewords are wrong was "corrected" to the
// zero codeword.
TEST(FuzzFindingReedSolomon, DataMatrixBlockWithThreeErrorsFails) {
    std::vector<int32_t> codewords = {0, 0, 0, 0, 0, 0xff, 0xff, 0xff};
    const SymbolSizeEntry *size = findSymbolSize(10, 10);
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(correctSymbolCodewords(codewords.data(), *size, 8), STATUS_FAILED);
}

// ---- Properties: a huge height ------------------------------------------------------

long maxResidentKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The height property takes its row table at once, 8 bytes a row. The
// table was zero-filled by hand, touching every page: 2 GB for this height.
// Now it comes zeroed from the system and costs nothing until used (the
// sanitizers' shadow of it aside), or the property fails with a status.
TEST(FuzzFindingProperties, HugeHeightTouchesNoMemory) {
    const long before = maxResidentKilobytes();
    vyko_handle h = 0;
    ASSERT_EQ(vyko_Create(&h), VYKO_STATUS_OK);
    const vyko_status status = vyko_Set(h, VYKO_PROP_IMAGE_HEIGHT, 1 << 28);
    EXPECT_TRUE(status == VYKO_STATUS_OK || status == VYKO_STATUS_NO_MEMORY) << status;
    // Without pixels the decode refuses the description.
    EXPECT_EQ(vyko_Decode(h, 0), VYKO_STATUS_FAILED);
    EXPECT_EQ(vyko_Destroy(h), VYKO_STATUS_OK);
    EXPECT_LT(maxResidentKilobytes() - before, 1L << 20) << "kilobytes resident grew";
}

} // namespace
} // namespace vyko
