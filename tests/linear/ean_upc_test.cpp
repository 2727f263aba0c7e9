#include "linear/ean_upc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "api/handles.h"
#include "core/context.h"
#include "core/results.h"
#include "vyko.h"
#include "support/linear_decode.h"

#if VYKO_HAVE_ZINT
#include "support/render.h"
#endif

namespace vyko {
namespace {

// ---- Encoding from the standard's tables ----------------------------------

// Set A element widths (space, bar, space, bar); set B is set A mirrored,
// set C is set A with bar first.
const int SET_A[10][4] = {
    {3, 2, 1, 1}, {2, 2, 2, 1}, {2, 1, 2, 2}, {1, 4, 1, 1}, {1, 1, 3, 2},
    {1, 2, 3, 1}, {1, 1, 1, 4}, {1, 3, 1, 2}, {1, 2, 1, 3}, {3, 1, 1, 2},
};
// EAN-13 left-half sets by leading digit, UPC-E (number system 0) sets by
// check digit: A = odd parity, B = even.
const char *const EAN13_SETS[10] = {"AAAAAA", "AABABB", "AABBAB", "AABBBA", "ABAABB",
                                    "ABBAAB", "ABBBAA", "ABABAB", "ABABBA", "ABBABA"};
const char *const UPCE_SETS[10] = {"BBBAAA", "BBABAA", "BBAABA", "BBAAAB", "BABBAA",
                                   "BAABBA", "BAAABB", "BABABA", "BABAAB", "BAABAB"};

using Elements = std::vector<int>; // widths in modules, the first one dark

void appendCharacter(Elements &out, char set, char digit) {
    const int *a = SET_A[digit - '0'];
    if (set == 'B')
        out.insert(out.end(), {a[3], a[2], a[1], a[0]});
    else
        out.insert(out.end(), {a[0], a[1], a[2], a[3]}); // A and C share widths
}

void appendGuard(Elements &out, int elements) { out.insert(out.end(), static_cast<size_t>(elements), 1); }

char checkDigit(const std::string &digits) {
    int sum = 0;
    for (size_t i = 0; i < digits.size(); ++i) {
        int fromRight = static_cast<int>(digits.size() - 1 - i);
        sum += (digits[i] - '0') * (fromRight % 2 == 0 ? 3 : 1);
    }
    return static_cast<char>('0' + (10 - sum % 10) % 10);
}

std::string withCheck(const std::string &digits) { return digits + checkDigit(digits); }

// Left guard, left half, centre guard, right half (set C), right guard.
Elements encodeTwoHalves(const std::string &left, const std::string &leftSets, const std::string &right) {
    Elements out;
    appendGuard(out, 3);
    for (size_t i = 0; i < left.size(); ++i) appendCharacter(out, leftSets[i], left[i]);
    appendGuard(out, 5);
    for (char d : right) appendCharacter(out, 'C', d);
    appendGuard(out, 3);
    return out;
}

Elements encodeEan13(const std::string &d13) {
    return encodeTwoHalves(d13.substr(1, 6), EAN13_SETS[d13[0] - '0'], d13.substr(7, 6));
}
Elements encodeUpcA(const std::string &d12) { return encodeEan13("0" + d12); }
Elements encodeEan8(const std::string &d8) { return encodeTwoHalves(d8.substr(0, 4), "AAAA", d8.substr(4, 4)); }

// "0" + six digits + check digit; the check digit only chooses the sets.
Elements encodeUpcE(const std::string &d8) {
    Elements out;
    appendGuard(out, 3);
    const char *sets = UPCE_SETS[d8[7] - '0'];
    for (int i = 0; i < 6; ++i) appendCharacter(out, sets[i], d8[1 + i]);
    appendGuard(out, 6);
    return out;
}

// The UPC-A form of a UPC-E body (six digits), for its check digit.
std::string expandUpcE(const std::string &six) {
    const char x6 = six[5];
    if (x6 <= '2') return "0" + six.substr(0, 2) + x6 + "0000" + six.substr(2, 3);
    if (x6 == '3') return "0" + six.substr(0, 3) + "00000" + six.substr(3, 2);
    if (x6 == '4') return "0" + six.substr(0, 4) + "00000" + six.substr(4, 1);
    return "0" + six.substr(0, 5) + "0000" + x6;
}
std::string upcEWithCheck(const std::string &six) { return "0" + six + checkDigit(expandUpcE(six)); }

Elements mirrored(Elements e) {
    std::reverse(e.begin(), e.end());
    return e;
}

// ---- Tokens ---------------------------------------------------------------

struct TokenOptions {
    int module = 2500;  // thousandths of a pixel
    int noise = 120;    // each element off by up to this much, either way
    int spread = 0;     // added to every bar, taken from every space
    uint32_t seed = 1;
    int quietModules = 10;
    int endModule = 0; // when set, the module changes steadily to this at the last element
};

// A line: a light quiet zone, the elements (dark first), a light quiet zone.
// Positions tile the line as the tokenizer's do.
std::vector<ScanToken> tokensFrom(const Elements &elements, const TokenOptions &o = {}) {
    uint32_t state = o.seed * 2654435761u + 12345u;
    auto jitter = [&]() {
        state = state * 1664525u + 1013904223u;
        if (o.noise == 0) return 0;
        return static_cast<int>((state >> 8) % static_cast<uint32_t>(2 * o.noise + 1)) - o.noise;
    };
    std::vector<int> widths{o.quietModules * o.module};
    for (size_t i = 0; i < elements.size(); ++i) {
        const bool dark = i % 2 == 0;
        const double along = elements.size() > 1 ? static_cast<double>(i) / (elements.size() - 1) : 0.0;
        const int module = o.endModule > 0 ? static_cast<int>(o.module + along * (o.endModule - o.module)) : o.module;
        widths.push_back(elements[i] * module + (dark ? o.spread : -o.spread) + jitter());
    }
    widths.push_back(o.quietModules * o.module);
    std::vector<ScanToken> tokens;
    int64_t position = 5000; // the line starts a few pixels before the quiet zone
    for (size_t i = 0; i < widths.size(); ++i) {
        ScanToken t{};
        t.x0 = static_cast<int32_t>(position / 1000);
        position += widths[i];
        t.x1 = static_cast<int32_t>(position / 1000) - 1;
        t.y0 = t.y1 = 40;
        t.kind = TOKEN_KIND_RUN;
        t.light = i % 2 == 0 ? 1 : 0;
        t.width = widths[i];
        tokens.push_back(t);
    }
    return tokens;
}

constexpr int32_t NORMAL_GUARD = 32;   // descriptor row 16
constexpr int32_t UPCE_END_GUARD = 33; // descriptor row 17

int32_t guardLength(int32_t startCode) { return startCode == UPCE_END_GUARD ? 6 : 3; }

// ---- Fixture --------------------------------------------------------------

void VYKO_CDECL ignoreResult(vyko_handle, uintptr_t) {}

struct Decoded {
    StatusCode status = STATUS_FAILED;
    uint32_t symbology = 0;
    std::string data;
    int32_t dataLength = 0;
    int32_t direction = DIRECTION_ANY;
    int32_t tokensUsed = -1;
    Point corners[4] = {};
};

class EanUpcDecoder : public ::testing::Test {
protected:
    vyko_handle handle = 0;
    DecoderContext *context = nullptr;
    mutable int32_t tokensUsed = 0; // what the last decode consumed

    void SetUp() override {
        ASSERT_EQ(vyko_Create(&handle), VYKO_STATUS_OK);
        ASSERT_EQ(vyko_Set(handle, VYKO_PROP_EAN_ENABLE, 1), VYKO_STATUS_OK);
        context = contextFromHandle(handle);
        ASSERT_NE(context, nullptr);
        context->resultCallback = ignoreResult;
    }
    void TearDown() override {
        if (handle != 0) vyko_Destroy(handle);
    }
    void keepCheckDigit() { ASSERT_EQ(vyko_Set(handle, VYKO_PROP_EAN_KEEP_CHECK, 1), VYKO_STATUS_OK); }

    // Hands the tokens behind the guard to the decoder, as the dispatcher
    // does, and reads back what it left.
    Decoded decode(const std::vector<ScanToken> &line, int32_t startCode = NORMAL_GUARD) {
        resultClear(context->deliveredResult);
        const int32_t dataIndex = 1 + guardLength(startCode);
        DecodeRequest request{0, startCode, startCode == UPCE_END_GUARD ? DIRECTION_BACKWARD : DIRECTION_ANY,
                              dataIndex};
        Decoded out;
        out.status = runLinearDecoder(decodeEanUpc, *context, line.data() + dataIndex,
                                      static_cast<int32_t>(line.size()) - dataIndex, request, &tokensUsed);
        out.direction = request.direction;
        out.tokensUsed = tokensUsed;
        const DecodeResult &r = *context->deliveredResult;
        out.symbology = r.symbology;
        out.dataLength = r.dataLength;
        if (r.data != nullptr) out.data.assign(reinterpret_cast<const char *>(r.data));
        std::copy(r.corners, r.corners + 4, out.corners);
        return out;
    }
};

constexpr uint32_t UPCA = 0x10008, UPCE = 0x20008, EAN8 = 0x40008, EAN13 = 0x80008;

// ---- Variants and directions ------------------------------------------------

struct VariantCase {
    const char *name;
    Elements elements;
    int32_t startCode;
    uint32_t symbology;
    std::string data; // without the check digit
    int32_t direction;
};

std::vector<VariantCase> variantCases() {
    const std::string ean13 = withCheck("590123412345");
    const std::string ean13b = withCheck("978020137962");
    const std::string ean8 = withCheck("9638507");
    const std::string upcA = withCheck("03600029145");
    const std::string upcE = upcEWithCheck("425261");
    const std::string upcE2 = upcEWithCheck("123453");
    auto cut = [](const std::string &s) { return s.substr(0, s.size() - 1); };
    return {
        {"ean13 forward", encodeEan13(ean13), NORMAL_GUARD, EAN13, cut(ean13), DIRECTION_FORWARD},
        {"ean13 backward", mirrored(encodeEan13(ean13)), NORMAL_GUARD, EAN13, cut(ean13), DIRECTION_BACKWARD},
        {"ean13 other forward", encodeEan13(ean13b), NORMAL_GUARD, EAN13, cut(ean13b), DIRECTION_FORWARD},
        {"ean13 other backward", mirrored(encodeEan13(ean13b)), NORMAL_GUARD, EAN13, cut(ean13b),
         DIRECTION_BACKWARD},
        {"ean8 forward", encodeEan8(ean8), NORMAL_GUARD, EAN8, cut(ean8), DIRECTION_FORWARD},
        {"ean8 backward", mirrored(encodeEan8(ean8)), NORMAL_GUARD, EAN8, cut(ean8), DIRECTION_BACKWARD},
        {"upca forward", encodeUpcA(upcA), NORMAL_GUARD, UPCA, cut(upcA), DIRECTION_FORWARD},
        {"upca backward", mirrored(encodeUpcA(upcA)), NORMAL_GUARD, UPCA, cut(upcA), DIRECTION_BACKWARD},
        {"upce forward", encodeUpcE(upcE), NORMAL_GUARD, UPCE, cut(upcE), DIRECTION_FORWARD},
        {"upce from end guard", mirrored(encodeUpcE(upcE)), UPCE_END_GUARD, UPCE, cut(upcE), DIRECTION_BACKWARD},
        {"upce other from end guard", mirrored(encodeUpcE(upcE2)), UPCE_END_GUARD, UPCE, cut(upcE2),
         DIRECTION_BACKWARD},
    };
}

TEST_F(EanUpcDecoder, DecodesEveryVariantInBothDirections) {
    for (const VariantCase &c : variantCases()) {
        for (int module : {2000, 2450, 3000}) {
            SCOPED_TRACE(std::string(c.name) + " module " + std::to_string(module));
            TokenOptions options;
            options.module = module;
            options.seed = static_cast<uint32_t>(module);
            const std::vector<ScanToken> line = tokensFrom(c.elements, options);
            const Decoded d = decode(line, c.startCode);
            ASSERT_EQ(d.status, STATUS_OK);
            EXPECT_EQ(d.symbology, c.symbology);
            EXPECT_EQ(d.data, c.data);
            EXPECT_EQ(d.dataLength, static_cast<int32_t>(c.data.size()) + 1);
            EXPECT_EQ(d.direction, c.direction);
        }
    }
}

// A symbol photographed at a slant: the module falls to half along it. The
// characters are held to their neighbours, not to the mean of those read
// before, so the read does not depend on the end it starts from.
TEST_F(EanUpcDecoder, ModuleChangingAlongTheSymbolDecodesFromEitherEnd) {
    for (const VariantCase &c : variantCases()) {
        SCOPED_TRACE(c.name);
        TokenOptions options;
        options.module = 3600;
        options.endModule = 1800;
        const Decoded d = decode(tokensFrom(c.elements, options), c.startCode);
        ASSERT_EQ(d.status, STATUS_OK);
        EXPECT_EQ(d.data, c.data);
    }
}

TEST_F(EanUpcDecoder, EndsOnTheLastGuardTokenWithCornersAcrossTheSymbol) {
    for (const VariantCase &c : variantCases()) {
        SCOPED_TRACE(c.name);
        const std::vector<ScanToken> line = tokensFrom(c.elements);
        const Decoded d = decode(line, c.startCode);
        ASSERT_EQ(d.status, STATUS_OK);
        const int32_t dataIndex = 1 + guardLength(c.startCode);
        // Every element of the symbol is consumed; the next token is the
        // trailing quiet zone.
        const ScanToken &lastBar = line[line.size() - 2];
        EXPECT_EQ(dataIndex + d.tokensUsed, static_cast<int32_t>(line.size()) - 2);
        const ScanToken &firstBar = line[1];
        EXPECT_EQ(d.corners[P0].x, firstBar.x0);
        EXPECT_EQ(d.corners[P2].x, firstBar.x0);
        EXPECT_EQ(d.corners[P0].y, firstBar.y0);
        EXPECT_EQ(d.corners[P1].x, lastBar.x1);
        EXPECT_EQ(d.corners[P3].x, lastBar.x1);
        EXPECT_EQ(d.corners[P3].y, lastBar.y1);
    }
}

TEST_F(EanUpcDecoder, EveryDigitInEverySetDecodes) {
    // Each digit on both halves, so every character of sets A, B and C is met
    // in both reading directions.
    const char *bodies[] = {"01234567890", "10987654321", "55557777999", "88882222111", "46307915824"};
    for (const char *body : bodies) {
        for (char lead = '0'; lead <= '9'; ++lead) {
            const std::string digits = withCheck(lead + std::string(body));
            SCOPED_TRACE(digits);
            const Decoded forward = decode(tokensFrom(encodeEan13(digits)));
            const Decoded backward = decode(tokensFrom(mirrored(encodeEan13(digits))));
            const std::string expected = lead == '0' ? digits.substr(1, 11) : digits.substr(0, 12);
            EXPECT_EQ(forward.status, STATUS_OK);
            EXPECT_EQ(forward.data, expected);
            EXPECT_EQ(backward.status, STATUS_OK);
            EXPECT_EQ(backward.data, expected);
        }
    }
}

TEST_F(EanUpcDecoder, EveryUpcECheckDigitPatternDecodesFromBothEnds) {
    // Bodies ending in 0..9 exercise every expansion rule; their check
    // digits, 1 4 7 0 3 6 9 2 5 8, meet all ten parity patterns.
    const char *bodies[] = {"125670", "658391", "100002", "239003", "777774",
                            "137645", "250136", "010357", "321188", "272939"};
    std::string seenChecks;
    for (const char *body : bodies) {
        const std::string digits = upcEWithCheck(body);
        SCOPED_TRACE(digits);
        seenChecks += digits.back();
        const Decoded forward = decode(tokensFrom(encodeUpcE(digits)), NORMAL_GUARD);
        const Decoded backward = decode(tokensFrom(mirrored(encodeUpcE(digits))), UPCE_END_GUARD);
        for (const Decoded &d : {forward, backward}) {
            EXPECT_EQ(d.status, STATUS_OK);
            EXPECT_EQ(d.symbology, UPCE);
            EXPECT_EQ(d.data, digits.substr(0, 7));
        }
        EXPECT_EQ(forward.direction, DIRECTION_FORWARD);
        EXPECT_EQ(backward.direction, DIRECTION_BACKWARD);
    }
    std::sort(seenChecks.begin(), seenChecks.end());
    seenChecks.erase(std::unique(seenChecks.begin(), seenChecks.end()), seenChecks.end());
    EXPECT_EQ(seenChecks, "0123456789");
}

// ---- Data options ---------------------------------------------------------

TEST_F(EanUpcDecoder, LeadingZeroEan13IsReportedAsUpcA) {
    const std::string digits = withCheck("003600029145");
    EXPECT_EQ(decode(tokensFrom(encodeEan13(digits))).data, digits.substr(1, 11));
    keepCheckDigit();
    const Decoded d = decode(tokensFrom(encodeEan13(digits)));
    EXPECT_EQ(d.symbology, UPCA);
    EXPECT_EQ(d.data, digits.substr(1));
    EXPECT_EQ(d.dataLength, 13);
}

TEST_F(EanUpcDecoder, KeepCheckDigitOptionAppendsTheCheckDigit) {
    const std::string ean8 = withCheck("9638507");
    const std::string ean13 = withCheck("590123412345");
    const std::string upcE = upcEWithCheck("425261");
    EXPECT_EQ(decode(tokensFrom(encodeEan8(ean8))).data, "9638507");
    keepCheckDigit();
    EXPECT_EQ(decode(tokensFrom(encodeEan8(ean8))).data, ean8);
    EXPECT_EQ(decode(tokensFrom(encodeEan13(ean13))).data, ean13);
    const Decoded e = decode(tokensFrom(mirrored(encodeUpcE(upcE))), UPCE_END_GUARD);
    EXPECT_EQ(e.data, upcE);
    EXPECT_EQ(e.dataLength, 9);
}

// The decoder never sees the host's callback: without one it reads the same.
TEST_F(EanUpcDecoder, ReadsTheSameWithoutACallback) {
    context->resultCallback = nullptr;
    const Decoded d = decode(tokensFrom(encodeEan13(withCheck("590123412345"))));
    EXPECT_EQ(d.status, STATUS_OK);
    EXPECT_EQ(d.symbology, EAN13);
    EXPECT_EQ(d.data, "590123412345");
    EXPECT_EQ(d.direction, DIRECTION_FORWARD);
}

// ---- Failures -------------------------------------------------------------

std::string wrongCheck(std::string digits) {
    digits.back() = static_cast<char>('0' + (digits.back() - '0' + 1) % 10);
    return digits;
}

TEST_F(EanUpcDecoder, WrongCheckDigitIsReportedAsSuch) {
    struct Case {
        const char *name;
        Elements elements;
        int32_t startCode;
    } cases[] = {
        {"ean13", encodeEan13(wrongCheck(withCheck("590123412345"))), NORMAL_GUARD},
        {"ean8", mirrored(encodeEan8(wrongCheck(withCheck("9638507")))), NORMAL_GUARD},
        {"upca", encodeUpcA(wrongCheck(withCheck("03600029145"))), NORMAL_GUARD},
        // The parity names a valid check digit, but not the one the digits need.
        {"upce", mirrored(encodeUpcE(wrongCheck(upcEWithCheck("123456")))), UPCE_END_GUARD},
        {"upce forward", encodeUpcE(wrongCheck(upcEWithCheck("654323"))), NORMAL_GUARD},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = decode(tokensFrom(c.elements), c.startCode);
        EXPECT_EQ(d.status, STATUS_CHECK_FAILED);
        EXPECT_EQ(d.symbology, 0u);
    }
}

TEST_F(EanUpcDecoder, RejectsMalformedSymbols) {
    const std::string digits = withCheck("590123412345");
    Elements badCentre = encodeEan13(digits);
    badCentre[3 + 24 + 1] = 4; // a centre guard bar four modules wide
    Elements badEnd = encodeEan13(digits);
    badEnd[badEnd.size() - 2] = 4;
    Elements badPattern = encodeTwoHalves(digits.substr(1, 6), "AAAAAB", digits.substr(7, 6));
    Elements wideCharacter = encodeEan13(digits);
    wideCharacter[3 + 8] += 3; // one character ten modules wide
    struct Case {
        const char *name;
        Elements elements;
        int32_t startCode;
    } cases[] = {
        {"centre guard", badCentre, NORMAL_GUARD},
        {"end guard", badEnd, NORMAL_GUARD},
        {"no leading digit for the parity", badPattern, NORMAL_GUARD},
        {"character width", wideCharacter, NORMAL_GUARD},
        {"character width, met from the other end", mirrored(wideCharacter), NORMAL_GUARD},
        // Met at its end guard but handed over as behind a normal guard.
        {"upce against its row", mirrored(encodeUpcE(upcEWithCheck("425261"))), NORMAL_GUARD},
        {"ean13 as upce end guard", mirrored(encodeEan13(digits)), UPCE_END_GUARD},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode(tokensFrom(c.elements), c.startCode).status, STATUS_FAILED);
    }
    EXPECT_EQ(decode(tokensFrom(encodeEan13(digits)), 7).status, STATUS_FAILED) << "unknown guard kind";
}

TEST_F(EanUpcDecoder, NeverReadsBeyondTheTokens) {
    // Every prefix of each symbol, in an array of exactly that size, so that
    // the sanitizer build catches any read past the end.
    for (const VariantCase &c : variantCases()) {
        SCOPED_TRACE(c.name);
        const std::vector<ScanToken> line = tokensFrom(c.elements);
        const size_t dataIndex = static_cast<size_t>(1 + guardLength(c.startCode));
        for (size_t n = dataIndex; n < line.size() - 1; ++n) {
            const std::vector<ScanToken> prefix(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(n));
            const Decoded d = decode(prefix, c.startCode);
            EXPECT_NE(d.status, STATUS_OK) << n << " tokens";
            EXPECT_LE(d.tokensUsed, static_cast<int32_t>(n - dataIndex));
        }
    }
}

TEST_F(EanUpcDecoder, ArbitraryTokensNeverCrash) {
    uint32_t state = 77;
    auto next = [&]() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    const std::vector<ScanToken> model = tokensFrom(encodeEan13(withCheck("590123412345")));
    for (int round = 0; round < 20000; ++round) {
        std::vector<ScanToken> line;
        if (round % 2 == 0) {
            // Plausible widths with random colours and lengths.
            const size_t n = 7 + next() % 70;
            for (size_t i = 0; i < n; ++i) {
                ScanToken t{};
                t.light = static_cast<int32_t>(next() % 3 == 0 ? i % 2 : next() % 2);
                t.width = static_cast<int32_t>(1000 + next() % 12000);
                line.push_back(t);
            }
        } else {
            // A real symbol with a few elements disturbed, some to extremes.
            line = model;
            line.resize(7 + next() % (model.size() - 6));
            for (int k = 0; k < 3; ++k) {
                ScanToken &t = line[next() % line.size()];
                const uint32_t pick = next() % 5;
                if (pick == 0) t.width = 0;
                if (pick == 1) t.width = -static_cast<int32_t>(next());
                if (pick == 2) t.width = INT32_MAX;
                if (pick >= 3) t.width = static_cast<int32_t>(std::clamp<int64_t>(
                                   int64_t{t.width} + next() % 4000 - 2000, INT32_MIN, INT32_MAX));
            }
        }
        const Decoded d = decode(line, round % 3 == 0 ? UPCE_END_GUARD : NORMAL_GUARD);
        ASSERT_TRUE(d.status == STATUS_OK || d.status == STATUS_FAILED || d.status == STATUS_CHECK_FAILED);
        const int32_t dataIndex = 1 + guardLength(round % 3 == 0 ? UPCE_END_GUARD : NORMAL_GUARD);
        ASSERT_GE(d.tokensUsed, 0);
        ASSERT_LT(d.tokensUsed, static_cast<int32_t>(line.size()) - dataIndex + 1);
        if (d.status == STATUS_OK) {
            ASSERT_GE(d.dataLength, 7);
            ASSERT_LE(d.dataLength, 14);
        }
    }
}

// ---- Ink spread -----------------------------------------------------------

ScanToken runOf(int width, bool light) {
    ScanToken t{};
    t.width = width;
    t.light = light ? 1 : 0;
    t.kind = TOKEN_KIND_RUN;
    return t;
}

TEST(EanInkSpread, SignFollowsTheWiderColour) {
    const ScanToken balanced[] = {runOf(2500, false), runOf(2400, true), runOf(2600, false)};
    const ScanToken wideBars[] = {runOf(2800, false), runOf(2000, true), runOf(2800, false)}; // 40 % wider
    const ScanToken wideSpace[] = {runOf(2000, false), runOf(2800, true), runOf(2000, false)};
    EXPECT_EQ(eanInkSpreadCorrection(balanced), 0);
    EXPECT_EQ(eanInkSpreadCorrection(wideBars), 800 * 500 / 2800);
    EXPECT_EQ(eanInkSpreadCorrection(wideSpace), -800 * 500 / 2000);
    // Very thin spaces: the correction is limited by the space itself.
    const ScanToken thinSpace[] = {runOf(4000, false), runOf(1000, true), runOf(4000, false)};
    EXPECT_EQ(eanInkSpreadCorrection(thinSpace), 1000 * 500 / 4000);
    const ScanToken empty[] = {runOf(0, false), runOf(0, true), runOf(0, false)};
    EXPECT_EQ(eanInkSpreadCorrection(empty), 0);
}

TEST_F(EanUpcDecoder, BarsWiderThanSpacesDecode) {
    // 1/7 and 2/8 differ only in their bar widths. At 167 per mille of a
    // module taken from every space and given to every bar, bars are 40 %
    // wider than spaces; at 520 the two bars of a character gain a whole
    // module and these digits would be confused without the correction.
    const std::string digits = withCheck("417281728172");
    for (int spreadPerMille : {167, 520}) {
        SCOPED_TRACE(spreadPerMille);
        TokenOptions options;
        options.module = 2500;
        options.noise = 0;
        options.spread = 2500 * spreadPerMille / 1000;
        for (bool backward : {false, true}) {
            const Elements e = backward ? mirrored(encodeEan13(digits)) : encodeEan13(digits);
            const std::vector<ScanToken> line = tokensFrom(e, options);
            EXPECT_GT(eanInkSpreadCorrection(line.data() + 1), 0);
            const Decoded d = decode(line);
            EXPECT_EQ(d.status, STATUS_OK);
            EXPECT_EQ(d.data, digits.substr(0, 12));
        }
    }
}

TEST_F(EanUpcDecoder, SpacesWiderThanBarsDecode) {
    const std::string digits = withCheck("417281728172");
    TokenOptions options;
    options.noise = 60;
    options.spread = -600;
    const std::vector<ScanToken> line = tokensFrom(encodeEan13(digits), options);
    EXPECT_LT(eanInkSpreadCorrection(line.data() + 1), 0);
    EXPECT_EQ(decode(line).data, digits.substr(0, 12));
}

// ---- Symbols rendered by libzint -----------------------------------------

#if VYKO_HAVE_ZINT
// Runs of one bitmap row of a zint symbol as tokens (pixels x 1000), with a
// light quiet zone on both sides and the runs mirrored when asked.
std::vector<ScanToken> zintRow(int symbology, const std::string &data, bool mirror) {
    test::BitmapRowOptions options;
    options.scale = 1.5f;
    options.rowDivisor = 4;
    options.margin = 30;
    std::string error;
    std::vector<ScanToken> tokens;
    auto runs = test::bitmapRowRuns(symbology, data, options, &error);
    if (runs.empty()) {
        ADD_FAILURE() << error;
        return tokens;
    }
    if (mirror) std::reverse(runs.begin(), runs.end());
    int x = 0;
    for (const auto &[light, pixels] : runs) {
        ScanToken t{};
        t.x0 = x;
        t.x1 = x + pixels - 1;
        t.y0 = t.y1 = 10;
        t.kind = TOKEN_KIND_RUN;
        t.light = light ? 1 : 0;
        t.width = pixels * 1000;
        tokens.push_back(t);
        x += pixels;
    }
    return tokens;
}

TEST_F(EanUpcDecoder, DecodesSymbolsRenderedByZint) {
    struct Case {
        int symbology;
        const char *input;
        uint32_t expected;
        std::string data; // with the check digit
    } cases[] = {
        {BARCODE_EANX, "590123412345", EAN13, withCheck("590123412345")},
        {BARCODE_EANX, "978316148410", EAN13, withCheck("978316148410")},
        {BARCODE_EANX, "9638507", EAN8, withCheck("9638507")},
        {BARCODE_EANX, "012345678905", UPCA, withCheck("12345678905")},
        {BARCODE_UPCA, "03600029145", UPCA, withCheck("03600029145")},
        {BARCODE_UPCE, "425261", UPCE, upcEWithCheck("425261")},
        {BARCODE_UPCE, "123457", UPCE, upcEWithCheck("123457")},
        {BARCODE_UPCE, "100902", UPCE, upcEWithCheck("100902")},
    };
    keepCheckDigit();
    for (const Case &c : cases) {
        for (bool mirror : {false, true}) {
            SCOPED_TRACE(std::string(c.input) + (mirror ? " mirrored" : ""));
            const std::vector<ScanToken> line = zintRow(c.symbology, c.input, mirror);
            ASSERT_GT(line.size(), 30u);
            const int32_t startCode = c.expected == UPCE && mirror ? UPCE_END_GUARD : NORMAL_GUARD;
            const Decoded d = decode(line, startCode);
            ASSERT_EQ(d.status, STATUS_OK);
            EXPECT_EQ(d.symbology, c.expected);
            EXPECT_EQ(d.data, c.data);
            EXPECT_EQ(d.direction, mirror ? DIRECTION_BACKWARD : DIRECTION_FORWARD);
            EXPECT_EQ(1 + guardLength(startCode) + d.tokensUsed, static_cast<int32_t>(line.size()) - 2);
        }
    }
}
#endif

} // namespace
} // namespace vyko
