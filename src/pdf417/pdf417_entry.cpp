#include "pdf417/pdf417_entry.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "core/memory.h"
#include "core/results.h"
#include "runs/tokenizer.h"
#include "pdf417/pdf417_outline.h"
#include "pdf417/pdf417_rows.h"
#include "pdf417/pdf417_scan.h"
#include "core/deadline.h"

namespace vyko {

namespace {

// Tokens of one row or column line of the entry's own passes.
constexpr int32_t PDF417_ENTRY_TOKENS = 512;
// Resolutions from this on scale the line spacing by their ratio to 200 dpi.
constexpr int32_t PDF417_SPACING_BASE_DPI = 200;
constexpr int32_t PDF417_SPACING_SCALE_FROM_DPI = 250;
// A symbol is its data columns plus the two patterns and the two row
// indicators, each about as wide as the pattern the reader started from.
constexpr int32_t PDF417_EXTRA_COLUMNS = 4;
// A traced pattern width that strays further than this from the measured one
// is replaced by it.
constexpr float PDF417_WIDTH_TOLERANCE = 0.3f;
// A partial pattern's rows are followed beyond its ends when the indicators
// saw at least this many rows apart, and at most this many spans further.
constexpr int32_t PDF417_REACH_MIN_ROWS = 2;
constexpr float PDF417_REACH_LIMIT = 2.0f;
constexpr float PDF417_REACH_MIN_ROW_MODULES = 2.0f;
// Closer than this to the image edge a corner trace or an end check runs out
// of quiet zone.
constexpr int32_t PDF417_EDGE_DISTANCE = 4;
// The light margin around the copy searched for symbols that touch the edge:
// room for the traces, the end checks and the extended corners.
constexpr int32_t PDF417_FRAME_MARGIN = 16;

Point minus(Point a, Point b) { return {saturatedInt32(int64_t{a.x} - b.x), saturatedInt32(int64_t{a.y} - b.y)}; }

int64_t cross(Point from, Point to, Point p) {
    return (int64_t{to.x} - from.x) * (int64_t{p.y} - from.y) - (int64_t{to.y} - from.y) * (int64_t{p.x} - from.x);
}

// ---- Far corners and corner order -------------------------------------------

// One component of a vector across the pattern, along the scan line: a trace
// that ran off the pattern gives a length far from the measured width, which
// then stands in for it.
int32_t trustedAcross(int32_t v, int32_t widthPixels) {
    const float w = static_cast<float>(widthPixels);
    if (std::fabs(std::fabs(static_cast<float>(v)) - w) > PDF417_WIDTH_TOLERANCE * w)
        return saturatedInt32(static_cast<int64_t>(v > 0 ? w : -w));
    return v;
}

// The point `columns` pattern widths u beyond p. The stop pattern is 18
// modules wide against the 17 of every other column, so a vector measured
// across it is shortened by 17/18 to land on the symbol's far edge.
Point farCorner(Point p, Point u, int32_t columns, int32_t patternType) {
    const int64_t num = patternType == PDF417_STOP_PATTERN ? 17 : 1;
    const int64_t den = patternType == PDF417_STOP_PATTERN ? 18 : 1;
    return {saturatedInt32(p.x + int64_t{columns} * u.x * num / den),
            saturatedInt32(p.y + int64_t{columns} * u.y * num / den)};
}

// farA beyond the c2 end of the pattern, farB beyond the c1 end.
void farCorners(const PatternCandidate &candidate, const SymbolOutline &outline, int32_t cols, Point &farA,
                Point &farB) {
    Point u = minus(outline.c4, outline.c2), w = minus(outline.c3, outline.c1);
    if (candidate.scanKind == PDF417_KIND_ROW) {
        u.x = trustedAcross(u.x, candidate.widthPixels);
        w.x = trustedAcross(w.x, candidate.widthPixels);
    } else if (candidate.scanKind == PDF417_KIND_COLUMN) {
        u.y = trustedAcross(u.y, candidate.widthPixels);
        w.y = trustedAcross(w.y, candidate.widthPixels);
    }
    const int32_t columns = cols + PDF417_EXTRA_COLUMNS;
    farA = farCorner(outline.c2, u, columns, candidate.patternType);
    farB = farCorner(outline.c1, w, columns, candidate.patternType);
}

void orderCorners(Point *p) {
    if (p[P1].x < p[P0].x) std::swap(p[P0], p[P1]);
    if (p[P3].x < p[P2].x) std::swap(p[P2], p[P3]);
    if (p[P2].y < p[P0].y) std::swap(p[P0], p[P2]);
    if (p[P3].y < p[P1].y) std::swap(p[P1], p[P3]);
}

// P0 .. P3 from the two ends of the pattern and the far corners, swapped
// towards top-left, top-right, bottom-left, bottom-right. The swaps undo
// mirror images only; a symbol lying on its side (found on a column) has
// its rows running up or down, so P0 -> P1 first comes out steep and the
// roles of P1 and P2 are exchanged before ordering again.
void setCorners(Point *p, Point c2, Point farA, Point c1, Point farB) {
    p[P0] = c2;
    p[P1] = farA;
    p[P2] = c1;
    p[P3] = farB;
    orderCorners(p);
    const int64_t dx = int64_t{p[P1].x} - p[P0].x, dy = int64_t{p[P1].y} - p[P0].y;
    if ((dy < 0 ? -dy : dy) > (dx < 0 ? -dx : dx)) {
        std::swap(p[P1], p[P2]);
        orderCorners(p);
    }
}

// ---- Codeword sweeps --------------------------------------------------------

// One sweep of the candidate: which end's scan direction it takes, whether
// it runs along the traced or the extended corners, and its scanner.
struct CodewordSweep {
    bool fromEnd2; // needs end 2 clear and scans along c2 -> c4 (else end 1, c1 -> c3)
    bool extended; // along e2 .. e1 with the extended corners' directions
    RunScanner scanner;
    bool grid;
};

// In order: the traced corners with every scanner, from the end that is
// clear, then the extended corners on the half-pixel grid.
constexpr CodewordSweep CODEWORD_SWEEPS[] = {
    {true, false, scanLineRuns, false},   {true, false, scanLineRunsMean, false},
    {true, false, scanGridRuns, true},    {true, false, scanGridRunsMean, true},
    {false, false, scanLineRuns, false},  {false, false, scanLineRunsMean, false},
    {false, false, scanGridRuns, true},   {false, false, scanGridRunsMean, true},
    {true, true, scanGridRuns, true},     {true, true, scanGridRunsMean, true},
    {false, true, scanGridRuns, true},    {false, true, scanGridRunsMean, true},
};

StatusCode runCodewordSweeps(const ImageDescription &image, const ScanThresholds &thresholds, const SymbolOutline &o,
                             SymbolInfo &info, DecodedSymbol &symbol) {
    StatusCode status = STATUS_FAILED;
    for (const CodewordSweep &sweep : CODEWORD_SWEEPS) {
        if (!(sweep.fromEnd2 ? o.end2Light : o.end1Light)) continue;
        const Point from = sweep.extended ? o.e2 : o.c2, to = sweep.extended ? o.e1 : o.c1;
        const Point dirFrom = sweep.fromEnd2 ? (sweep.extended ? o.e2 : o.c2) : (sweep.extended ? o.e1 : o.c1);
        const Point dirTo = sweep.fromEnd2 ? (sweep.extended ? o.e4 : o.c4) : (sweep.extended ? o.e3 : o.c3);
        status = sweepCodewordRows(to, image, thresholds, sweep.scanner, from, dirFrom, dirTo, info, sweep.grid, symbol);
        if (status == STATUS_OK || status == STATUS_NO_MEMORY) return status;
    }
    return status;
}

bool thresholdsAutomatic(const DecoderContext &context) {
    return (context.thresholdAutoMask & (AUTO_DARK | AUTO_LIGHT)) == (AUTO_DARK | AUTO_LIGHT);
}

bool nearImageEdge(Point p, const ImageDescription &image) {
    return p.x < PDF417_EDGE_DISTANCE || p.y < PDF417_EDGE_DISTANCE || p.x >= image.width - PDF417_EDGE_DISTANCE ||
           p.y >= image.height - PDF417_EDGE_DISTANCE;
}

// True when all four corners were traced.
bool outlineTraced(const SymbolOutline &o) {
    for (const Point p : {o.c1, o.c2, o.c3, o.c4})
        if (p.x == 0 && p.y == 0) return false;
    return true;
}

// True when the pattern or a traced corner (one left at (0, 0) was not
// traced) lies against the image edge.
bool candidateAtEdge(const PatternCandidate &candidate, const SymbolOutline &o, const ImageDescription &image) {
    for (const Point p : {candidate.outer1, candidate.outer2, candidate.inner1, candidate.inner2})
        if (nearImageEdge(p, image)) return true;
    for (const Point p : {o.c1, o.c2, o.c3, o.c4})
        if ((p.x != 0 || p.y != 0) && nearImageEdge(p, image)) return true;
    return false;
}

// ---- Rows beyond a partial pattern ------------------------------------------

// The sweep's reach: from `start` to `end` of the way from c2 to c1.
struct SweepReach {
    float start, end;
};

// How far beyond the traced ends the rows run: the rows the indicator sweep
// saw first and last, and where, give the pitch of a row along the pattern
// edge, and the symbol's row count then says where its first and last rows
// lie. False when the reach is not at least a row beyond the traced span,
// or is not known. At most twice the span is added on either side.
bool reachBeyondPattern(const SymbolInfo &info, float spanModules, SweepReach &reach) {
    const int32_t seen = info.lastRowSeen - info.firstRowSeen;
    if (seen < PDF417_REACH_MIN_ROWS) return false;
    const float pitch = (info.lastRowAt - info.firstRowAt) / static_cast<float>(seen);
    // Rows are at least two modules high (three by the standard, two from
    // some printers): a closer pitch comes from misread indicators.
    if (!(std::fabs(pitch) * spanModules >= PDF417_REACH_MIN_ROW_MODULES)) return false;
    const float row0 = info.firstRowAt - (static_cast<float>(info.firstRowSeen) + 0.5f) * pitch;
    const float rowN = info.firstRowAt + (static_cast<float>(info.rows - info.firstRowSeen) - 0.5f) * pitch;
    reach = {std::max(std::min(row0, rowN), -PDF417_REACH_LIMIT),
             std::min(std::max(row0, rowN), 1.0f + PDF417_REACH_LIMIT)};
    const float row = std::fabs(pitch);
    return reach.start < -row || reach.end > 1.0f + row;
}

// The traced span c2 -> c1 in modules of the pattern's width.
float spanInModules(const PatternCandidate &candidate, const SymbolOutline &o) {
    const float modules = candidate.patternType == PDF417_STOP_PATTERN ? 18.0f : 17.0f;
    const float across = static_cast<float>(std::hypot(double{1} * o.c3.x - o.c1.x, double{1} * o.c3.y - o.c1.y));
    if (!(across > 0.0f)) return 0.0f;
    return static_cast<float>(std::hypot(double{1} * o.c1.x - o.c2.x, double{1} * o.c1.y - o.c2.y)) * modules / across;
}

Point alongEdge(Point from, Point to, float t) {
    return {saturatedInt32(std::llround(from.x + (double{1} * to.x - from.x) * static_cast<double>(t))),
            saturatedInt32(std::llround(from.y + (double{1} * to.y - from.y) * static_cast<double>(t)))};
}

// The outline stretched along both pattern edges to the reach.
SymbolOutline stretchedOutline(const SymbolOutline &o, SweepReach reach) {
    SymbolOutline w = o;
    w.c2 = alongEdge(o.c2, o.c1, reach.start);
    w.c1 = alongEdge(o.c2, o.c1, reach.end);
    w.c4 = alongEdge(o.c4, o.c3, reach.start);
    w.c3 = alongEdge(o.c4, o.c3, reach.end);
    return w;
}

// Lines along the pattern's inner edge stretched to the reach, read from
// beside the pattern, where the pattern is missing as where it is there;
// their votes add to those of the sweeps over the pattern.
StatusCode sweepBeyondPattern(const ImageDescription &image, const ScanThresholds &thresholds,
                              const SymbolOutline &wide, SymbolInfo &info, DecodedSymbol &symbol) {
    StatusCode status = STATUS_FAILED;
    info.linesFromInnerEdge = true;
    for (const CodewordSweep &sweep : CODEWORD_SWEEPS) {
        if (sweep.extended || !(sweep.fromEnd2 ? wide.end2Light : wide.end1Light)) continue;
        const Point dirFrom = sweep.fromEnd2 ? wide.c2 : wide.c1, dirTo = sweep.fromEnd2 ? wide.c4 : wide.c3;
        status = sweepCodewordRows(wide.c3, image, thresholds, sweep.scanner, wide.c4, dirFrom, dirTo, info,
                                   sweep.grid, symbol);
        if (status == STATUS_OK || status == STATUS_NO_MEMORY) break;
    }
    info.linesFromInnerEdge = false;
    return status;
}

// ---- One outlined candidate ---------------------------------------------------

// The codeword sweeps of an outlined candidate whose indicators voted info,
// then, when its rows run on beyond the pattern's traced ends, the sweep
// beyond them; and its corners in `symbol`.
StatusCode sweepOutlinedSymbol(const ImageDescription &image, const ScanThresholds &thresholds,
                               const PatternCandidate &candidate, const SymbolOutline &outline, SymbolInfo &info,
                               DecodedSymbol &symbol) {
    // Misread indicators can vote for a symbol the standard forbids (more
    // than 928 codewords, or no room for data beside the check codewords);
    // no sweep could correct it, and on a large image the twelve sweeps
    // would cost seconds.
    const int32_t codewords = info.rows * info.cols;
    if (codewords > PDF417_MAX_CODEWORDS || pdf417CheckCodewordCount(info.ecLevel) >= codewords)
        return STATUS_FAILED;

    const std::size_t cells = static_cast<std::size_t>(info.rows) * static_cast<std::size_t>(info.cols);
    HeapArray<CodewordCell> primary, secondary;
    if (!primary.allocate(cells) || !secondary.allocate(cells)) return STATUS_NO_MEMORY;
    info.primary = primary.data;
    info.secondary = secondary.data;
    SymbolOutline found = outline;
    StatusCode status = runCodewordSweeps(image, thresholds, outline, info, symbol);
    SweepReach reach{};
    if (status != STATUS_OK && status != STATUS_NO_MEMORY && outlineTraced(outline) &&
        reachBeyondPattern(info, spanInModules(candidate, outline), reach)) {
        found = stretchedOutline(outline, reach);
        status = sweepBeyondPattern(image, thresholds, found, info, symbol);
    }
    info.primary = info.secondary = nullptr;
    if (status != STATUS_OK) return status;
    Point farA{}, farB{};
    farCorners(candidate, found, info.cols, farA, farB);
    symbol.symbology = SYMBOLOGY_PDF417;
    setCorners(symbol.corners, found.c2, farA, found.c1, farB);
    return STATUS_OK;
}

bool sameSymbolInfo(const SymbolInfo &a, const SymbolInfo &b) {
    return a.rows == b.rows && a.cols == b.cols && a.ecLevel == b.ecLevel;
}

// `image` is the caller's copy: the outline sets its meanLevel.
StatusCode decodeOutlinedSymbol(ImageDescription &image, const PatternCandidate &candidate,
                                const CandidateThresholds &thresholds, ExclusionList &exclusions,
                                DecodedSymbol &symbol) {
    SymbolInfo info{};
    SymbolOutline outline{};
    const ScanThresholds &line = thresholds.line;
    StatusCode status = outlineCandidate(candidate, info, outline, line, image);
    // The pattern column is not started on again, whatever its indicators or
    // codewords give: a later line along it would trace the same corners.
    if (outlineTraced(outline)) addExclusionQuad(outline.e2, outline.e4, outline.e1, outline.e3, exclusions);
    if (status == STATUS_OK) status = sweepOutlinedSymbol(image, thresholds.decode, candidate, outline, info, symbol);
    // A dim line's thresholds carry a tolerance scaled down with its grey
    // range, which can cut blurred small modules of the indicators into
    // wrong runs: they are read once more with the full tolerance, and the
    // sweeps run again when that names another symbol.
    const ScanThresholds full{line.dark, line.light, thresholds.decode.tolerance};
    if (status != STATUS_OK && status != STATUS_NO_MEMORY && full.tolerance > line.tolerance &&
        (outline.end1Light || outline.end2Light)) {
        SymbolInfo again{};
        again.patternType = candidate.patternType;
        if (readOutlineIndicators(outline, again, full, image) == STATUS_OK && !sameSymbolInfo(again, info))
            status = sweepOutlinedSymbol(image, thresholds.decode, candidate, outline, again, symbol);
    }
    if (status != STATUS_OK && status != STATUS_NO_MEMORY && candidateAtEdge(candidate, outline, image))
        exclusions.failedAtEdge = true;
    return status;
}

// ---- The entry's passes -----------------------------------------------------

// Rows (or columns) between the entry's lines: the spacing option, at least
// 1, times the resolution's ratio to 200 dpi, rounded, from 250 dpi on.
int32_t entryLineSpacing(const DecoderContext &context, const ImageDescription &image) {
    int64_t spacing = std::max(1, context.options->scanLineSpacing);
    const int32_t m = std::min(image.resolutionX, image.resolutionY);
    if (m >= PDF417_SPACING_SCALE_FROM_DPI)
        spacing *= static_cast<int64_t>(static_cast<double>(m) / PDF417_SPACING_BASE_DPI + 0.5);
    return static_cast<int32_t>(std::clamp<int64_t>(spacing, 1, INT32_MAX));
}

bool entryUsable(const DecoderContext &context, const ImageDescription *described, const ImageBuffer *working) {
    if (working == nullptr || working->pixels == nullptr || working->sampleType != SAMPLE_U8 ||
        working->channels != 1 || described == nullptr || context.options == nullptr)
        return false;
    const ImageDescription &image = *described;
    return pdf417ImageReadable(image) && image.width == working->width && image.height == working->height &&
           working->rowBytes >= working->width;
}

// One pass of the entry: rows from the top with the row scanner, columns
// from the left with the column scanner, then rows again one pixel high,
// between the first pass's lines, for symbols turned too far for the band.
struct EntryPass {
    RunScanner scanner;
    bool alongRows;
    int32_t halfSpacingOffset; // 1: the lines lie half a spacing below those of the other passes
};

constexpr EntryPass ENTRY_PASSES[] = {
    {scanRowRuns, true, 0}, {scanColumnRuns, false, 0}, {scanPixelRowRuns, true, 1}};

// What ends the entry early.
enum PassOutcome { PASS_GO_ON, PASS_DONE, PASS_NO_MEMORY };

struct EntryState {
    const ImageDescription *image; // the working image's description, or the framed copy's
    ImageBuffer &working;
    ScanToken *tokens;
    ExclusionList &exclusions;
    ScanThresholds thresholds; // the decode's, taken once: the sweeps' and the lines' unless adaptive
    bool adaptive; // automatic thresholds: each line's follow its own grey range
    int32_t spacing;
    SymbolList &out;
    ImageBuffer *frame; // the framed copy being searched, or null
};

// A symbol found in the framed copy is painted out of it as well, and its
// corners are brought back to the working image.
void unframeSymbol(DecodedSymbol &symbol, ImageBuffer &frame) {
    paintOutCorners(symbol.corners, {frame.pixels, frame.width, frame.height, frame.rowBytes});
    symbolMove(symbol, -PDF417_FRAME_MARGIN, -PDF417_FRAME_MARGIN);
}

// The grey range a line of the pass sees: a row line averages the rows of
// its band, so the band's last row counts as well.
GreyRange entryLineRange(const ImageDescription &image, bool alongRows, int32_t line) {
    GreyRange range = lineGreyRange(image, alongRows, line);
    if (alongRows) {
        const GreyRange last = lineGreyRange(image, true, std::min(line + PDF417_ROW_BAND, image.height - 1));
        range = {std::min(range.low, last.low), std::max(range.high, last.high)};
    }
    return range;
}

PassOutcome runEntryPass(EntryState &s, const EntryPass &pass) {
    const ImageDescription &image = *s.image;
    const int32_t lines = pass.alongRows ? image.height : image.width;
    DecodedSymbol symbol;
    for (int64_t at = pass.halfSpacingOffset * (s.spacing / 2); at < int64_t{lines} - 1 && !decodeTimeUp();
         at += s.spacing) {
        const int32_t line = static_cast<int32_t>(at);
        const LineScanParams params{0, 0, 0, 0, pass.alongRows ? 0 : line, pass.alongRows ? line : 0};
        ScanThresholds thresholds = s.thresholds;
        if (s.adaptive) {
            const GreyRange range = entryLineRange(image, pass.alongRows, line);
            if (range.high - range.low < PDF417_MIN_CONTRAST) continue;
            thresholds = scaledThresholds(s.thresholds, range);
        }
        int32_t count = 0;
        if (pass.scanner(image, params, PDF417_ENTRY_TOKENS, s.tokens, thresholds, &count) != STATUS_OK)
            return PASS_DONE;
        const StatusCode found =
            scanTokensForPdf417(image, s.tokens, std::min(count, PDF417_ENTRY_TOKENS), {thresholds, s.thresholds},
                                s.exclusions, symbol);
        if (found == STATUS_NO_MEMORY) return PASS_NO_MEMORY;
        if (found != STATUS_OK) continue;
        if (s.frame != nullptr) unframeSymbol(symbol, *s.frame);
        // Painted out of the working image, which the later passes search.
        paintOutCorners(symbol.corners, {s.working.pixels, s.working.width, s.working.height, s.working.rowBytes});
        s.out.add(symbol);
        if (s.out.full()) return PASS_DONE;
    }
    return PASS_GO_ON;
}

PassOutcome runEntryPasses(EntryState &s) {
    for (const EntryPass &pass : ENTRY_PASSES) {
        const PassOutcome outcome = runEntryPass(s, pass);
        if (outcome != PASS_GO_ON) return outcome;
    }
    return PASS_GO_ON;
}

// The working image with a light margin on every side, described like it.
struct FramedImage {
    HeapArray<uint8_t> pixels;
    ImageBuffer buffer;
    ImageDescription description;
};

bool frameImage(const ImageDescription &image, FramedImage &framed) {
    const int64_t width = int64_t{image.width} + 2 * PDF417_FRAME_MARGIN;
    const int64_t height = int64_t{image.height} + 2 * PDF417_FRAME_MARGIN;
    if (width * height > INT32_MAX) return false;
    if (!framed.pixels.allocate(static_cast<std::size_t>(width * height))) return false;
    std::memset(framed.pixels.data, 255, framed.pixels.count);
    for (int32_t y = 0; y < image.height; ++y)
        std::memcpy(framed.pixels.data + (y + PDF417_FRAME_MARGIN) * width + PDF417_FRAME_MARGIN,
                    image.pixels + static_cast<std::ptrdiff_t>(y) * image.stride, static_cast<std::size_t>(image.width));
    const int32_t w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
    framed.buffer = {};
    framed.buffer.width = w;
    framed.buffer.height = h;
    framed.buffer.sampleType = SAMPLE_U8;
    framed.buffer.pixelFormat = PIXEL_GREY;
    framed.buffer.channels = 1;
    framed.buffer.rowBytes = w;
    framed.buffer.rowSamples = w;
    framed.buffer.pixels = framed.pixels.data;
    framed.description = image;
    framed.description.width = w;
    framed.description.height = h;
    framed.description.stride = w;
    framed.description.pixels = framed.pixels.data;
    framed.description.gridWidth = 2 * w;
    framed.description.gridHeight = 2 * h;
    framed.description.gridScaleX = static_cast<int32_t>(int64_t{w} * 4096 / framed.description.gridWidth);
    framed.description.gridScaleY = static_cast<int32_t>(int64_t{h} * 4096 / framed.description.gridHeight);
    return true;
}

// The entry's passes once more over the framed copy.
PassOutcome searchFramed(EntryState &s) {
    FramedImage framed;
    if (!frameImage(*s.image, framed)) return PASS_NO_MEMORY;
    const ImageDescription *original = s.image;
    s.image = &framed.description;
    s.exclusions = {};
    s.frame = &framed.buffer;
    const PassOutcome outcome = runEntryPasses(s);
    s.frame = nullptr;
    s.image = original;
    return outcome;
}

} // namespace

StatusCode addExclusionQuad(Point a, Point b, Point c, Point d, ExclusionList &exclusions) {
    if (exclusions.count < 0 || exclusions.count >= PDF417_EXCLUSION_CAPACITY) return STATUS_FAILED;
    extendPoint(PDF417_EXCLUSION_MARGIN, d, a);
    extendPoint(PDF417_EXCLUSION_MARGIN, a, d);
    extendPoint(PDF417_EXCLUSION_MARGIN, c, b);
    extendPoint(PDF417_EXCLUSION_MARGIN, b, c);
    exclusions.quads[exclusions.count++] = {{a, b, c, d}};
    return STATUS_OK;
}

StatusCode insideExclusionQuad(const ScanToken *tokens, int32_t index, const ExclusionList &exclusions) {
    if (tokens == nullptr || index < 0) return STATUS_OK;
    const Point p{tokens[index].x0, tokens[index].y0};
    const int32_t stored = std::clamp(exclusions.count, 0, PDF417_EXCLUSION_CAPACITY);
    for (int32_t i = 0; i < stored; ++i) {
        const Point *q = exclusions.quads[i].corners;
        // The outline runs a -> b -> d -> c -> a.
        const int64_t products[4] = {cross(q[0], q[1], p), cross(q[1], q[3], p), cross(q[3], q[2], p),
                                     cross(q[2], q[0], p)};
        const bool allNegative = std::all_of(products, products + 4, [](int64_t v) { return v < 0; });
        const bool noneNegative = std::none_of(products, products + 4, [](int64_t v) { return v < 0; });
        if (allNegative || noneNegative) return STATUS_FAILED;
    }
    return STATUS_OK;
}

StatusCode decodePdf417Candidate(const ImageDescription &image, const PatternCandidate &candidate,
                                 const CandidateThresholds &thresholds, ExclusionList &exclusions,
                                 DecodedSymbol &symbol) {
    ImageDescription local = image;
    return decodeOutlinedSymbol(local, candidate, thresholds, exclusions, symbol);
}

StatusCode pdf417Entry(DecoderContext &context, const MatrixPass &pass, SymbolList &out) {
    ImageBuffer *workingImage = pass.working;
    if (workingImage == nullptr) return STATUS_NULL_POINTER;
    if (!entryUsable(context, pass.described, workingImage)) return STATUS_FAILED;
    HeapArray<ScanToken> tokens;
    HeapObject<ExclusionList> exclusions;
    if (!tokens.allocate(PDF417_ENTRY_TOKENS) || !exclusions.allocate()) return STATUS_NO_MEMORY;
    ImageDescription image = *pass.described;
    meanGreyLevel(image);
    const int32_t before = out.count;
    EntryState s{&image, *workingImage, tokens.data, *exclusions, scanThresholdsOf(context),
                 thresholdsAutomatic(context), entryLineSpacing(context, image), out, nullptr};
    PassOutcome outcome = runEntryPasses(s);
    // A symbol cut at the image edge has no quiet zone there for its traces.
    if (outcome == PASS_GO_ON && s.exclusions.failedAtEdge) outcome = searchFramed(s);
    if (outcome == PASS_NO_MEMORY) return STATUS_NO_MEMORY;
    return out.count > before ? STATUS_OK : STATUS_FAILED;
}

} // namespace vyko
