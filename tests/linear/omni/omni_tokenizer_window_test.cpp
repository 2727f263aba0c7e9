// The omni line tokenizer's edge levels: the sliding window of extremes that
// keeps its lightest and darkest one must give exactly the levels of a
// window searched afresh for every edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "linear/omni/omni_internal.h"

namespace vyko {
namespace {

// The tokenizer's rules, each edge's level taken by a full search of the
// extremes within reach of its pair's centre.
struct BruteTokenizer {
    const std::vector<float> &v;
    int32_t stepMilli;

    // The 2nd and 98th percentiles of the rounded samples.
    void levels(double &low, double &high) const {
        const int32_t n = static_cast<int32_t>(v.size());
        std::vector<uint32_t> histogram(256, 0);
        for (float x : v) histogram[std::clamp(static_cast<int32_t>(x + 0.5f), 0, 255)]++;
        low = 0;
        high = 255;
        const uint32_t lowCount = static_cast<uint32_t>(n / 50), highCount = static_cast<uint32_t>(n - n / 50);
        uint32_t seen = 0;
        bool lowFound = false;
        for (int32_t k = 0; k < 256; ++k) {
            seen += histogram[k];
            if (!lowFound && seen > lowCount) {
                low = k;
                lowFound = true;
            }
            if (seen >= highCount) {
                high = k;
                break;
            }
        }
    }

    // Alternating extremes, a swing apart; flat tops keep their last sample;
    // the end runs take their colour from the side of the middle they lie on.
    std::vector<int32_t> extremes(double swing, double middle, bool &firstLight) const {
        std::vector<int32_t> e;
        bool light = v[0] >= middle;
        firstLight = light;
        int32_t at = 0;
        for (int32_t i = 1; i < static_cast<int32_t>(v.size()); ++i) {
            const bool further = light ? v[i] >= v[at] : v[i] <= v[at];
            const bool back = light ? v[i] < v[at] - swing : v[i] > v[at] + swing;
            if (further) {
                at = i;
            } else if (back) {
                e.push_back(at);
                light = !light;
                at = i;
            }
        }
        e.push_back(at);
        while (e.size() > 1 && (light ? v[at] < middle : v[at] > middle)) {
            e.pop_back();
            at = e.back();
            light = !light;
        }
        return e;
    }

    // The upper median of the spacings, at most 1024.
    static int32_t medianSpacing(const std::vector<int32_t> &e) {
        if (e.size() < 2) return 1024;
        std::vector<int32_t> d;
        for (std::size_t k = 1; k < e.size(); ++k) d.push_back(std::min(1024, e[k] - e[k - 1]));
        std::sort(d.begin(), d.end());
        return std::max(1, d[d.size() / 2]);
    }

    double edgeLevel(const std::vector<int32_t> &e, int32_t k, int32_t reach) const {
        const int32_t centre = (e[k] + e[k + 1]) / 2;
        double lightest = v[e[k]], darkest = v[e[k]];
        for (std::size_t j = 0; j < e.size(); ++j) {
            const bool inReach = e[j] >= centre - reach && e[j] <= centre + reach;
            if (!inReach && static_cast<int32_t>(j) != k && static_cast<int32_t>(j) != k + 1) continue;
            lightest = std::max<double>(lightest, v[e[j]]);
            darkest = std::min<double>(darkest, v[e[j]]);
        }
        double level = 0.5 * (lightest + darkest);
        const double a = v[e[k]], b = v[e[k + 1]];
        if (level >= std::max(a, b) || level <= std::min(a, b)) level = 0.5 * (a + b);
        return level;
    }

    double edgeBetween(int32_t from, int32_t to, double level) const {
        const bool falling = v[from] > v[to];
        for (int32_t j = from; j < to; ++j) {
            const double a = v[j], b = v[j + 1];
            if (falling ? (a >= level && b < level) : (a <= level && b > level)) return j + (a - level) / (a - b);
        }
        return to;
    }

    std::vector<ScanToken> tokens() const {
        double low = 0, high = 0;
        levels(low, high);
        const double contrast = high - low;
        if (contrast < 40.0) return {};
        bool light = false;
        const std::vector<int32_t> e = extremes(std::max(10.0, 0.12 * contrast), 0.5 * (low + high), light);
        const int32_t reach = 8 * medianSpacing(e);
        const int32_t count = static_cast<int32_t>(v.size());
        std::vector<ScanToken> out;
        double start = -0.5;
        int32_t first = 0;
        for (std::size_t k = 0; k < e.size(); ++k) {
            const bool last = k + 1 == e.size();
            const int32_t kk = static_cast<int32_t>(k);
            const double end = last ? count - 0.5 : edgeBetween(e[k], e[k + 1], edgeLevel(e, kk, reach));
            const int32_t lastSample = last ? count - 1 : static_cast<int32_t>(std::floor(end));
            const int32_t width = static_cast<int32_t>(std::lround((end - start) * stepMilli));
            out.push_back({first, 0, std::max(first, lastSample), 0, TOKEN_KIND_RUN, light ? 1 : 0, width});
            start = end;
            first = lastSample + 1;
            light = !light;
        }
        return out;
    }
};

// A line of bars: runs of random widths (some as wide as a quiet zone) at
// levels that drift along the line, optionally blurred, on whole grey levels
// so that flat tops and equal extremes are common; then single-sample
// spikes, and stretches held flat.
std::vector<float> randomLine(std::mt19937 &rng, int32_t length) {
    std::uniform_int_distribution<int32_t> narrowWidth(1, 9), wideWidth(20, 80), percent(0, 99);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double drift = unit(rng) * 0.6, phase = unit(rng) * 6.28;
    std::vector<double> raw;
    bool light = percent(rng) < 50;
    while (static_cast<int32_t>(raw.size()) < length) {
        const int32_t width = percent(rng) < 8 ? wideWidth(rng) : narrowWidth(rng);
        const double base = light ? 150 + 100 * unit(rng) : 5 + 90 * unit(rng);
        for (int32_t i = 0; i < width && static_cast<int32_t>(raw.size()) < length; ++i) {
            const double x = static_cast<double>(raw.size()) / length;
            const double gain = 1.0 - drift * 0.5 * (1 + std::sin(6.28 * x + phase));
            raw.push_back(base * gain + (unit(rng) - 0.5) * 12);
        }
        light = !light;
    }
    const int32_t blur = percent(rng) % 3; // 0, 1 or 2 samples either side
    std::vector<float> line(raw.size());
    for (int32_t i = 0; i < length; ++i) {
        double sum = 0;
        int32_t n = 0;
        for (int32_t d = -blur; d <= blur; ++d) {
            if (i + d < 0 || i + d >= length) continue;
            sum += raw[i + d];
            ++n;
        }
        line[i] = static_cast<float>(std::clamp(std::round(sum / n), 0.0, 255.0));
    }
    for (int32_t s = length / 60; s > 0; --s) {
        const int32_t at = std::uniform_int_distribution<int32_t>(0, length - 1)(rng);
        line[at] = percent(rng) < 50 ? 0.0f : 255.0f;
    }
    for (int32_t p = length / 300; p > 0; --p) {
        const int32_t at = std::uniform_int_distribution<int32_t>(0, length - 1)(rng);
        const int32_t end = std::min(length, at + wideWidth(rng) / 4);
        std::fill(line.begin() + at, line.begin() + end, line[at]);
    }
    return line;
}

void expectSameTokens(const std::vector<float> &line, int32_t stepMilli, int32_t &tokensCompared) {
    const std::vector<ScanToken> expected = BruteTokenizer{line, stepMilli}.tokens();
    const int32_t count = static_cast<int32_t>(line.size());
    std::vector<ScanToken> tokens(line.size() + 1);
    std::vector<int32_t> scratch(line.size() + 1);
    const int32_t produced =
        omniTokenizeProfile(line.data(), count, stepMilli, tokens.data(), static_cast<int32_t>(tokens.size()),
                            scratch.data());
    ASSERT_EQ(produced, static_cast<int32_t>(expected.size()));
    for (int32_t k = 0; k < produced; ++k) {
        SCOPED_TRACE(testing::Message() << "token " << k);
        EXPECT_EQ(tokens[k].x0, expected[k].x0);
        EXPECT_EQ(tokens[k].x1, expected[k].x1);
        EXPECT_EQ(tokens[k].light, expected[k].light);
        ASSERT_EQ(tokens[k].width, expected[k].width);
    }
    tokensCompared += produced;
}

TEST(OmniTokenizerWindow, RandomLinesGiveTheLevelsOfAFullSearch) {
    std::mt19937 rng(20261225);
    int32_t compared = 0;
    for (int32_t trial = 0; trial < 400; ++trial) {
        const int32_t length = std::uniform_int_distribution<int32_t>(40, 2500)(rng);
        const int32_t stepMilli = trial % 3 == 0 ? 1000 : trial % 3 == 1 ? 1414 : 707;
        SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << length << " samples");
        expectSameTokens(randomLine(rng, length), stepMilli, compared);
        if (HasFatalFailure()) return;
    }
    // Enough edges for the window to have slid over many extremes.
    EXPECT_GT(compared, 40000);
}

// Lines built to move the window's lightest and darkest extreme: a lone
// light or dark spike among even bars leaves the window when the edges pass
// it; equal extremes on long flat stretches tie; a wide gap between two
// extremes holds no other extreme within reach of its centre.
TEST(OmniTokenizerWindow, SpikesTiesAndGapsGiveTheLevelsOfAFullSearch) {
    auto bars = [](int32_t length, int32_t module, float dark, float light) {
        std::vector<float> line(static_cast<std::size_t>(length));
        for (int32_t i = 0; i < length; ++i) line[i] = (i / module) % 2 == 0 ? light : dark;
        return line;
    };
    std::vector<std::vector<float>> lines;
    {
        std::vector<float> line = bars(600, 3, 60, 180);
        for (int32_t at : {100, 250, 251, 400}) line[at] = at % 2 == 0 ? 255.0f : 0.0f;
        lines.push_back(line);
    }
    lines.push_back(bars(500, 4, 40, 200)); // every extreme ties with its kind
    {
        std::vector<float> line = bars(900, 3, 50, 190);
        std::fill(line.begin() + 300, line.begin() + 600, 200.0f); // a gap far wider than the reach
        line[450] = 20.0f;
        lines.push_back(line);
    }
    {
        // Contrast falling along the line: the levels must follow it.
        std::vector<float> line(1200);
        for (int32_t i = 0; i < 1200; ++i) {
            const float depth = 200.0f * (1.0f - i / 1500.0f);
            line[i] = (i / 5) % 2 == 0 ? 230.0f : 230.0f - depth;
        }
        lines.push_back(line);
    }
    int32_t compared = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "line " << i);
        expectSameTokens(lines[i], 1000, compared);
    }
    EXPECT_GT(compared, 400);
}

} // namespace
} // namespace vyko
