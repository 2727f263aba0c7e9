// The omnidirectional locator: linear symbols at any angle.
//
// How it works
//
// Rows. Rows of the described image are visited on a fixed schedule (from
// row 1: offsets 0, 12, 24, 25 and 28 in every 40 rows). Each visited row is
// reduced to its dark bars: a dip of more than minBarContrast below the level
// before and after it, its edges where the row crosses halfway back up. The
// bars go into the bar ring; the last eight visited rows keep their bars
// there, and a row slot is reused only once its bars are the oldest.
//
// Columns. Rows see symbols whose bars stand up to some 70 or 80 degrees
// from upright; nearer horizontal a bar is wider than maxBarWidth along a
// row, and at 90 degrees a row meets no bar at all. So when the row pass has
// published fewer than maxSymbols symbols, a column pass follows: the work
// area starts afresh, and the columns are visited on the same schedule and
// reduced to bars in the same way (the records then hold positions down a
// column as x and the column as the row). Reading a column straight from
// the image would touch a cache line per pixel: the visited columns are
// copied a strip at a time (some 512 KB, one sweep down the rows for the
// whole strip) into a buffer of the run that holds each column contiguously.
// Its regions are examined as the row pass's are, except for blobs whose
// bars stand within 45 degrees of upright, which the row pass has searched.
// What the row pass published is painted out and is not seen again; a
// symbol the scanlines read in a rotated scan is not painted out of the
// unrotated image, so a record of the same data overlapping one in the list
// is dropped. A pass that broke off (ring full, no free record) does not
// stop the other; with nothing published, the run reports the first pass's
// reason. Each pass examines at most regionBudget regions.
//
// Segments and regions. The bars of one row are clustered: a bar belongs to
// the cluster of the bar before it when the gap between them is at most four
// times the wider of the two, plus two pixels (a barcode's spaces are at most
// four modules, whatever the angle stretches them to along the row). A
// cluster of two or more bars becomes a segment record. A segment joins the
// region whose segments on the rows up to 24 rows above overlap it, widened
// by the row distance plus 8 pixels: the crossing of a row with a rotated
// symbol moves by at most one pixel per row away from its corners, while the
// bars themselves may move much further. A segment that overlaps several
// regions merges them. A region that no row has continued for 24 rows is
// complete (so is every region at the last row, and a region that grew to a
// quarter of all segment records, so that one texture cannot hold them all).
//
// Examining a region. A complete region with at least two segments and
// twelve bars is examined, at most regionBudget regions per pass. Its
// bounding box, widened by two row steps up and down (the rows between the
// visited ones, and symbol ends whose bars the rows dropped as too wide) and
// 8 pixels sideways, is cut into a map of at most 64 x 64 cells of at least
// 32 pixels, and the Sobel gradients of up to 32,768 of its pixels fill
// each cell's structure tensor. A cell with enough edges (16, and 8 % of
// its samples) whose tensor is coherent (0.55) has an orientation; neighbouring cells within 12 degrees
// of each other form a blob. Rows link whatever print touches from row to
// row, so a region may be a whole page of text; a rotated symbol in it still
// makes a blob of its own. The six strongest blobs are searched:
//  - over the blob's cells and their neighbours, the gradients of up to
//    8,192 pixels fill an orientation histogram of 8 x 7 = 56 bins over 180
//    degrees, weighted by squared magnitude (sharp bar edges outweigh noise).
//    Its lines reach along u as far as the region's segments within its band
//    do, since short bars may leave the symbol's end cells without edges.
//    The peak (three bins summed) and the mean doubled angle of its pixels
//    give the orientation; the share of the weight within two bins of the
//    peak must reach 0.4. The oriented pixels, projected across (u) and
//    along (b) the bars, give the extent: the 1st to 99th percentile of
//    their weight along u, the 2nd to 98th along b;
//  - Sobel directions on bars a few pixels wide lean towards the axes by a
//    degree or two, so the angle is then taken from the bars themselves: two
//    lines 0.3 of the extent either side of the middle are cross-correlated,
//    and the shift of the bars between them (to a tenth of a pixel, by a
//    parabola through the peak) gives their true lean.
//
// Lines. Up to five lines run across the bars along u, at the middle of the
// b extent and at a quarter and 0.4 of it either side, each from the u
// extent less a margin to the extent plus the margin, clipped to the image.
// The margin (16 narrow modules plus 16 pixels, half the extent, at least 48
// pixels) holds the quiet zones and what the blob missed of the symbol. A
// line is sampled every half pixel (wide modules: an eighth of the module,
// at most 1.5 pixels), bilinearly, each sample the mean of five
// taps one pixel apart along the bars. The samples are tokenized: the 2nd
// and 98th percentile give the line's contrast; a run ends where the samples
// swing 0.12 of it away from the run's extreme; the edge between two runs
// lies where the samples cross halfway between the lightest and the darkest
// extreme within eight median extreme spacings (some ten modules) either
// side, interpolated between samples (a flat extreme counts at its sample
// nearest the edge that follows it). Blur keeps a narrow element from its
// full swing; measured at its wide neighbours' levels it keeps its width.
// Widths are thousandths of a pixel as the scanline tokenizer makes them; a
// token's x0 and x1 are sample indexes of the line. The blobs of a region
// that joins many look-alikes (a grid of tiles) reach along the same
// segments and so lay many of the same lines: a line whose ends lie within
// a pixel of one searched before in the region, and within its stretch, is
// not sampled again until a symbol is painted out.
//
// Decoding and publication. The tokens go through the descriptor dispatcher
// and each candidate's decoder, as on the scanlines, with the same trailing
// quiet-zone check. Interleaved 2 of 5 and Codabar, which have little
// structure of their own, must read the same data on a line 3 pixels to
// either side. The symbol's ends along the line come from the decoder's
// corner tokens; its extent along the bars is traced from the line outwards
// in steps of 2 pixels while each line of samples still shows contrast and
// correlates with the previous one, at most the symbol's length or the
// blob's extent along the bars and four row steps, whichever is more. The corners are those ends and extents,
// ordered top-left, top-right, bottom-left, bottom-right as the symbol reads
// (its start at the left). The symbol is painted out and published, and the
// run goes on with the next region until the rows (then the columns) end or
// maxSymbols symbols are found. A blob's lines that read a symbol are
// searched again once it is painted out: they may cross a second symbol
// beside it, in the same region.
//
// Every step of a pass returns a status: the first other than STATUS_OK
// ends the pass, and the run decides from it whether to go on. A run that
// has all it may publish is marked complete, and every loop stops there.
#include "linear/omni/omni_locator.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "linear/candidate_step.h"
#include "linear/column_sweep.h"
#include "linear/descriptors.h"
#include "linear/scan_engine.h"
#include "linear/omni/omni_internal.h"
#include "core/deadline.h"

namespace vyko {

namespace {

constexpr int32_t OMNI_MAX_COORDINATE = 0xFFFE; // what the 16-bit records can address
constexpr int32_t OMNI_MIN_REGION_SEGMENTS = 2;
constexpr int32_t OMNI_MIN_REGION_BARS = 12;
constexpr double OMNI_MIN_COHERENCE = 0.4;
constexpr double OMNI_SAMPLE_STEP = 0.5;
// Wide modules keep this many samples each with a longer step, up to
// OMNI_MAX_SAMPLE_STEP pixels.
constexpr double OMNI_SAMPLES_PER_MODULE = 8.0;
constexpr double OMNI_MAX_SAMPLE_STEP = 1.5;
constexpr int32_t OMNI_BAND_HALF = 2;
constexpr int32_t OMNI_MIN_LINE_TOKENS = 13;
constexpr double OMNI_MIN_MARGIN = 48.0;
constexpr double OMNI_MARGIN_MODULES = 16.0;
constexpr double OMNI_MARGIN_SHARE = 0.5;
// The box read for the orientation reaches beyond the region's segments: by
// two row steps up and down (the rows between visited rows and the ends the
// rows missed) and a few pixels sideways.
constexpr int32_t OMNI_BOX_ROW_STEPS = 2;
constexpr int32_t OMNI_BOX_SIDE = 8;
// The strongest blobs of a region's cell map that are searched.
constexpr int32_t OMNI_BLOBS_PER_REGION = 6;
// Segments this far beyond half the blob's extent across the bars still
// count as its own when its lines are laid.
constexpr double OMNI_BAND_PAD = 4.0;
constexpr double OMNI_CONFIRM_OFFSET = 3.0;
// A line is searched once per region: a blob's line whose ends lie within
// this many pixels along the bars of a line searched before, and within its
// stretch across them, would read the same bars.
constexpr double OMNI_SAME_LINE_ACROSS = 1.0;
constexpr double OMNI_SAME_LINE_ALONG = 1.0;
constexpr int32_t OMNI_LINES_PER_BLOB = 5;
constexpr int32_t OMNI_SEARCHED_LINES = OMNI_BLOBS_PER_REGION * OMNI_LINES_PER_BLOB;
// Tracing the bars' extent: lines 2 pixels apart, each with some contrast
// and like the one before.
constexpr double OMNI_TRACE_STEP = 2.0;
constexpr double OMNI_TRACE_MIN_DEVIATION = 10.0;
constexpr double OMNI_TRACE_MIN_CORRELATION = 0.7;
constexpr double OMNI_TRACE_LIMIT = 4000.0;

struct OmniRun {
    DecoderContext &context;
    const ImageDescription &image;
    const LinearSink &sink;
    OmniWorkArea &work;
    OmniParameters parameters;
    // The pass: along the rows, or along the columns. The records hold
    // positions along the pass's lines as x and the line as the row.
    bool columns = false;
    int32_t length = 0, lines = 0; // the part of the image the records address
    int32_t linkRows = 0;
    int32_t bins = 0;
    OmniBarRing ring{};
    OmniRowSlot rows[OMNI_ROW_SLOTS]{};
    int32_t visited = 0;
    OmniRegionStore store{};
    int32_t examined = 0;
    bool budgetSpent = false;
    int32_t capacity = 0; // samples and tokens of one line
    HeapArray<float> samples[2]{};
    HeapArray<ScanToken> tokens[2]{};
    HeapArray<int32_t> scratch{};
    HeapArray<OmniCell> cells{};
    HeapArray<int32_t> stack{};
    HeapArray<OmniEdgeSample> edges{}; // an orientation's edge pixels between its passes
    HeapArray<uint8_t> stripPixels{}; // the column pass's strip
    OmniColumnStrip strip{};
    DecodedSymbol symbol{}; // the read being made
    // The lines the region's blobs searched since it was examined or a
    // symbol was painted out.
    OmniLine searched[OMNI_SEARCHED_LINES]{};
    int32_t searchedCount = 0;
    int32_t published = 0; // symbols, repeats not counted
    // The run has all it may publish (maxSymbols, or no callback to deliver
    // to): every loop stops, and the run ends with STATUS_OK.
    bool complete = false;
};

// ---- Run state --------------------------------------------------------------------

// Sets the run's parameters and statuses afresh; OMNI_NO_WORK_AREA without
// the buffers.
StatusCode startWorkArea(OmniWorkArea &work) {
    work.parameters = OMNI_DEFAULT_PARAMETERS;
    work.runStatus[0] = work.runStatus[1] = STATUS_FAILED;
    return work.barRing == nullptr || work.segments == nullptr ? OMNI_NO_WORK_AREA : STATUS_OK;
}

bool imageUsable(const DecoderContext &context, const ImageDescription &image) {
    if (context.options == nullptr) return false;
    return image.pixels != nullptr && image.width >= 3 && image.height >= 3 && image.stride >= image.width;
}

StatusCode allocateLineBuffers(OmniRun &run) {
    int64_t capacity = 2 * (int64_t{run.image.width} + run.image.height) + 8;
    run.capacity = static_cast<int32_t>(std::min<int64_t>(capacity, INT32_MAX / 64));
    const std::size_t n = static_cast<std::size_t>(run.capacity);
    for (int k = 0; k < 2; ++k)
        if (!run.samples[k].allocate(n) || !run.tokens[k].allocate(n + 1)) return OMNI_NO_WORK_AREA;
    if (!run.scratch.allocate(n) || !run.cells.allocate(OMNI_MAX_CELLS) || !run.stack.allocate(OMNI_MAX_CELLS) ||
        !run.edges.allocate(OMNI_EDGE_CAPACITY))
        return OMNI_NO_WORK_AREA;
    return STATUS_OK;
}

// The sink is full at maxSymbols, and from the start without a callback:
// nothing could be delivered.
bool runComplete(const OmniRun &run) { return run.sink.full(run.sink.state); }

// The status of a run that ends normally: STATUS_OK once it published a
// symbol, otherwise the most telling failure of its decodes.
StatusCode finishRun(const OmniRun &run) {
    return run.work.runStatus[0] == STATUS_OK ? STATUS_OK : run.work.runStatus[1];
}

// Keeps the first failure above STATUS_FAILED; STATUS_NO_MEMORY ends the pass.
StatusCode noteFailure(OmniRun &run, StatusCode status) {
    if (status == STATUS_NO_MEMORY) return STATUS_NO_MEMORY;
    if (run.work.runStatus[1] == STATUS_FAILED && status > STATUS_FAILED) run.work.runStatus[1] = status;
    return STATUS_OK;
}

// ---- Decoding ------------------------------------------------------------------------

struct LineTokens {
    OmniLine line;
    ScanToken *tokens;
    int32_t count;
};

// Samples and tokenizes a line already clipped into out.line.
bool tokenizeClipped(OmniRun &run, int buffer, LineTokens &out) {
    omniSampleLine(run.image, out.line, OMNI_BAND_HALF, run.samples[buffer].data);
    int32_t stepMilli = static_cast<int32_t>(std::lround(out.line.step * 1000.0));
    out.tokens = run.tokens[buffer].data;
    out.count = omniTokenizeProfile(run.samples[buffer].data, out.line.count, stepMilli, out.tokens,
                                    run.capacity + 1, run.scratch.data);
    return out.count >= OMNI_MIN_LINE_TOKENS;
}

double sampleStep(const OmniFrame &frame) {
    return std::clamp(frame.module / OMNI_SAMPLES_PER_MODULE, OMNI_SAMPLE_STEP, OMNI_MAX_SAMPLE_STEP);
}

bool tokenizeLine(OmniRun &run, int buffer, const OmniFrame &frame, double offset, double from, double to,
                  LineTokens &out) {
    return omniClipLine(run.image, frame.ux, frame.uy, offset, from, to, sampleStep(frame), run.capacity, out.line) &&
           tokenizeClipped(run, buffer, out);
}

// Whether a line searched before in this region samples what `line` would:
// both ends of `line` lie within OMNI_SAME_LINE_ACROSS of it along the bars
// and within its stretch across them (give or take OMNI_SAME_LINE_ALONG),
// and its step is no longer.
bool searchedBefore(const OmniRun &run, const OmniLine &line) {
    const double last = line.from + (line.count - 1) * line.step;
    for (int32_t k = 0; k < run.searchedCount; ++k) {
        const OmniLine &old = run.searched[k];
        // A line sampled more coarsely than this one reads less of it.
        if (line.ux * old.ux + line.uy * old.uy <= 0 || old.step > line.step) continue;
        const double oldLast = old.from + (old.count - 1) * old.step;
        bool covered = true;
        for (double t : {line.from, last}) {
            const double x = t * line.ux - line.offset * line.uy, y = t * line.uy + line.offset * line.ux;
            const double u = x * old.ux + y * old.uy, b = -x * old.uy + y * old.ux;
            if (std::fabs(b - old.offset) > OMNI_SAME_LINE_ACROSS || u < old.from - OMNI_SAME_LINE_ALONG ||
                u > oldLast + OMNI_SAME_LINE_ALONG)
                covered = false;
        }
        if (covered) return true;
    }
    return false;
}

// The line's tokens as the candidate step takes them.
TokenArray tokenArray(const OmniRun &run, const LineTokens &line) { return {line.tokens, run.capacity + 1, line.count}; }

// Whether a second line beside the first reads the same symbol, of the same
// symbology settings; STATUS_NO_MEMORY when the first read cannot be kept.
StatusCode confirm(OmniRun &run, const OmniFrame &frame, const OmniLine &first, double from, double to,
                   const ScanCandidate &found, bool &agreed) {
    agreed = false;
    SavedRead read;
    if (!saveRead(run.symbol, read)) return STATUS_NO_MEMORY;
    for (double side : {OMNI_CONFIRM_OFFSET, -OMNI_CONFIRM_OFFSET}) {
        LineTokens line{};
        if (!tokenizeLine(run, 1, frame, first.offset + side, from, to, line)) continue;
        ScanCandidate candidate{};
        candidate.openEnds = line.line.openEnds;
        const TokenArray tokens = tokenArray(run, line);
        auto agrees = [&](const LinearSymbologyDescriptor &) {
            if (candidate.settingsIndex != found.settingsIndex) return CANDIDATE_NEXT;
            DecodeRequest request{};
            StatusCode status =
                decodeLinearCandidate(run.context, run.image, line.tokens, line.count, candidate, request, run.symbol);
            return status == STATUS_OK && sameRead(run.symbol, read) ? CANDIDATE_TAKEN : CANDIDATE_NEXT;
        };
        agreed = searchCandidates(run.context, tokens, candidate, agrees);
        if (agreed) return STATUS_OK;
    }
    symbolClear(run.symbol);
    return STATUS_OK;
}

// ---- Outline -----------------------------------------------------------------------

struct Span {
    double from, to; // along u
};

// The decoded symbol's ends along the line: from the first token of the
// matched start pattern (the decoders' corner may lie a token further in:
// Code 128 takes the token six before its data also when it met the seven
// tokens of its stop pattern first) to the later of the decoder's corner and
// the last token it consumed.
Span symbolSpan(const OmniRun &run, const LineTokens &line, const ScanCandidate &candidate) {
    const DecodedSymbol &record = run.symbol;
    const int32_t last = line.count - 1;
    const LinearSymbologyDescriptor *row = candidateRow(candidate);
    const int32_t startElements = row != nullptr ? row->startElements : 0;
    int32_t first = line.tokens[std::clamp(candidate.dataIndex - startElements, 0, last)].x0;
    int32_t end = line.tokens[std::clamp(candidate.dataIndex + candidate.tokensUsed - 1, 0, last)].x1;
    if (record.symbology != 0) end = std::max(end, record.corners[P1].x);
    first = std::clamp(first, 0, line.line.count - 1);
    end = std::clamp(end, 0, line.line.count - 1);
    if (first > end) std::swap(first, end);
    const double half = 0.5 * line.line.step;
    return {line.line.from + first * line.line.step - half, line.line.from + end * line.line.step + half};
}

struct Stats {
    double mean, deviation;
};

Stats statsOf(const float *v, int32_t n) {
    double sum = 0, squares = 0;
    for (int32_t i = 0; i < n; ++i) {
        sum += v[i];
        squares += double(v[i]) * v[i];
    }
    double mean = sum / n;
    return {mean, std::sqrt(std::max(0.0, squares / n - mean * mean))};
}

double correlationOf(const float *a, const float *b, int32_t n) {
    Stats sa = statsOf(a, n), sb = statsOf(b, n);
    if (sa.deviation <= 0 || sb.deviation <= 0) return 0;
    double sum = 0;
    for (int32_t i = 0; i < n; ++i) sum += (a[i] - sa.mean) * (b[i] - sb.mean);
    return sum / (n * sa.deviation * sb.deviation);
}

bool spanInside(const ImageDescription &image, const OmniFrame &frame, const Span &span, double offset) {
    const double bx = -frame.uy, by = frame.ux;
    for (double t : {span.from, span.to}) {
        double x = t * frame.ux + offset * bx, y = t * frame.uy + offset * by;
        if (x < 0 || y < 0 || x > image.width - 1 || y > image.height - 1) return false;
    }
    return true;
}

// How far the bars reach from the line towards `direction` (+1 along b, -1
// against it), in pixels.
double traceExtent(OmniRun &run, const OmniFrame &frame, const Span &span, double offset, double direction) {
    OmniLine line{frame.ux, frame.uy, offset, span.from, 1.0, 0};
    line.count = std::clamp(static_cast<int32_t>(span.to - span.from) + 1, 2, run.capacity);
    float *previous = run.samples[0].data, *current = run.samples[1].data;
    omniSampleLine(run.image, line, 0, previous);
    // The blob may hold a part of the bars' height only: the trace may go
    // as far as the symbol is long, as the bars of a linear symbol seldom
    // stand taller than that.
    const double reach = std::max(frame.bMax - frame.bMin + 4.0 * run.parameters.rowStep, span.to - span.from);
    const double limit = std::min(OMNI_TRACE_LIMIT, reach);
    double reached = 0;
    for (double d = OMNI_TRACE_STEP; d <= limit; d += OMNI_TRACE_STEP) {
        line.offset = offset + direction * d;
        if (!spanInside(run.image, frame, span, line.offset)) break;
        omniSampleLine(run.image, line, 0, current);
        if (statsOf(current, line.count).deviation < OMNI_TRACE_MIN_DEVIATION ||
            correlationOf(previous, current, line.count) < OMNI_TRACE_MIN_CORRELATION)
            break;
        reached = d;
        std::swap(previous, current);
    }
    return reached + 1.0;
}

Point roundedPoint(double x, double y) {
    auto clampRound = [](double v) {
        return static_cast<int32_t>(std::clamp<double>(std::lround(v), -1e9, 1e9));
    };
    return {clampRound(x), clampRound(y)};
}

// The symbol's corners, top-left, top-right, bottom-left, bottom-right as it
// reads: its start on the left.
void outline(OmniRun &run, const OmniFrame &frame, const OmniLine &line, const Span &span, bool forward,
             Point corners[4]) {
    const double plusB = traceExtent(run, frame, span, line.offset, 1.0);
    const double minusB = traceExtent(run, frame, span, line.offset, -1.0);
    const double bx = -frame.uy, by = frame.ux;
    // Read forward the symbol's top lies against b; read backward it is
    // turned half round.
    const double topSign = forward ? -1.0 : 1.0;
    const double top = forward ? minusB : plusB, bottom = forward ? plusB : minusB;
    const double start = forward ? span.from : span.to, end = forward ? span.to : span.from;
    auto at = [&](double u, double b) {
        return roundedPoint(u * frame.ux + (line.offset + b) * bx, u * frame.uy + (line.offset + b) * by);
    };
    corners[P0] = at(start, topSign * top);
    corners[P1] = at(end, topSign * top);
    corners[P2] = at(start, -topSign * bottom);
    corners[P3] = at(end, -topSign * bottom);
}

// ---- Publication ---------------------------------------------------------------------

// A symbol already published with the same data whose box overlaps this
// one's: the same symbol. The scanlines of a rotated scan paint what they
// publish out of the rotated image only (and out of the working image only
// for the matrix decoders); the driver's fallback then runs the locator on
// the unrotated image, where the column pass would read such a symbol again.
// Boxes that merely touch count too: an outline traced from a line at the
// end of the bars can cover only a strip of the symbol, and the rest of its
// bars, read later, ends where that strip was painted out (painting leaves
// the box's last row and column). A scanline's turned find gets new corner
// roles, as it reads along the turned image's rows; the locator's corners
// follow the symbol's own reading direction, which the quarter turn back
// leaves as it is: the caller sees the same corners whichever rotation mode
// found the symbol.
constexpr LinearFind LOCATOR_FIND = {.followsSymbol = true, .repeatGap = 2};

// STATUS_OK also for a repeat, which is not published; STATUS_NO_MEMORY.
StatusCode publish(OmniRun &run, const Point corners[4]) {
    std::copy(corners, corners + 4, run.symbol.corners);
    const StatusCode status = run.sink.publish(run.sink.state, run.symbol, LOCATOR_FIND);
    run.searchedCount = 0; // what was painted out no longer reads as it did
    if (status == STATUS_FAILED) return STATUS_OK; // a repeat
    if (status != STATUS_OK) return STATUS_NO_MEMORY;
    run.work.runStatus[0] = STATUS_OK;
    run.published++;
    run.complete = runComplete(run);
    return STATUS_OK;
}

// Decodes the candidates of one line; found once a symbol was read (and
// published, unless it was a repeat). A status other than STATUS_OK ends
// the pass.
StatusCode searchLine(OmniRun &run, const OmniFrame &frame, double offset, double from, double to, bool &found) {
    found = false;
    LineTokens line{};
    if (!omniClipLine(run.image, frame.ux, frame.uy, offset, from, to, sampleStep(frame), run.capacity, line.line) ||
        searchedBefore(run, line.line))
        return STATUS_OK;
    if (run.searchedCount < OMNI_SEARCHED_LINES) run.searched[run.searchedCount++] = line.line;
    if (!tokenizeClipped(run, 0, line)) return STATUS_OK;
    ScanCandidate candidate{};
    candidate.openEnds = line.line.openEnds;
    StatusCode end = STATUS_OK;
    found = searchCandidates(run.context, tokenArray(run, line), candidate, [&](const LinearSymbologyDescriptor &row) {
        DecodeRequest request{};
        StatusCode status =
            decodeLinearCandidate(run.context, run.image, line.tokens, line.count, candidate, request, run.symbol);
        if (status == STATUS_OK) {
            // The first line's tokens and record decide the outline; the
            // confirmation only has to agree with them.
            Span span = symbolSpan(run, line, candidate);
            bool forward = request.direction != DIRECTION_BACKWARD;
            bool agreed = true;
            if (row.secondLine) end = confirm(run, frame, line.line, from, to, candidate, agreed);
            if (end != STATUS_OK) return CANDIDATE_STOP;
            if (agreed) {
                Point corners[4];
                outline(run, frame, line.line, span, forward, corners);
                end = publish(run, corners);
                return end == STATUS_OK ? CANDIDATE_TAKEN : CANDIDATE_STOP;
            }
            status = STATUS_FAILED;
        }
        end = noteFailure(run, status);
        return end == STATUS_OK ? CANDIDATE_NEXT : CANDIDATE_STOP;
    });
    return end;
}

StatusCode searchRegion(OmniRun &run, const OmniFrame &frame) {
    // The quiet zones, and what the rows may have missed of the symbol's ends
    // (at steep angles its widest bars stretch beyond maxBarWidth along them).
    const double margin = std::max({OMNI_MIN_MARGIN, OMNI_MARGIN_MODULES * frame.module + 16.0,
                                    OMNI_MARGIN_SHARE * (frame.uMax - frame.uMin)});
    const double from = frame.uMin - margin, to = frame.uMax + margin;
    const double middle = 0.5 * (frame.bMin + frame.bMax), extent = frame.bMax - frame.bMin;
    static constexpr double SHARES[OMNI_LINES_PER_BLOB] = {0.0, -0.25, 0.25, -0.4, 0.4};
    for (double share : SHARES) {
        if (share != 0.0 && extent * std::fabs(share) < 2.0) continue;
        bool found = false;
        StatusCode status = searchLine(run, frame, middle + share * extent, from, to, found);
        if (status != STATUS_OK || found) return status;
    }
    return STATUS_OK;
}

// A point of the pass's records (along its lines, and the line) in the image.
struct ImagePoint {
    double x, y;
};

ImagePoint imagePoint(const OmniRun &run, double along, double line) {
    return run.columns ? ImagePoint{line, along} : ImagePoint{along, line};
}

// The blob's cells may hold only part of a symbol (short bars leave cells
// with too few edges): its lines reach as far along u as the region's
// segments that lie within its band do.
StatusCode extendAlongRegion(const OmniRun &run, int32_t slot, OmniFrame &frame) {
    const double bx = -frame.uy, by = frame.ux;
    const double pad = 0.5 * (frame.bMax - frame.bMin) + OMNI_BAND_PAD;
    double low = frame.uMin, high = frame.uMax;
    StatusCode status = omniForEachSegment(run.store, slot, [&](uint16_t *segment) {
        for (double along : {double(segment[SEG_X0]), double(segment[SEG_X1])}) {
            const auto [x, y] = imagePoint(run, along, segment[SEG_ROW]);
            const double b = x * bx + y * by;
            if (b < frame.bMin - pad || b > frame.bMax + pad) continue;
            low = std::min(low, x * frame.ux + y * frame.uy);
            high = std::max(high, x * frame.ux + y * frame.uy);
        }
    });
    if (status != STATUS_OK) return status;
    frame.uMin = low;
    frame.uMax = high;
    return STATUS_OK;
}

// The column pass leaves to the row pass the symbols that it reads well,
// those whose bars stand within 45 degrees of upright (across the bars, u
// nearer the x axis than the y axis): the row pass has searched them.
bool leftToRows(const OmniRun &run, const OmniFrame &frame) {
    return run.columns && std::fabs(frame.uy) < std::fabs(frame.ux);
}

// One blob of the region's cell map: its orientation, its angle from the
// bars, then the lines across it.
StatusCode examineBlob(OmniRun &run, int32_t slot, const OmniCellMap &map, const OmniBlob &blob, int32_t narrowest) {
    OmniFrame frame{};
    bool oriented = omniOrientation(run.image, omniBlobBox(map, blob), run.bins, frame, &map, &blob, run.edges.data);
    if (!oriented || frame.coherence < OMNI_MIN_COHERENCE || leftToRows(run, frame)) return STATUS_OK;
    omniRefineAngle(run.image, frame, run.samples[0].data, run.samples[1].data, run.capacity);
    if (StatusCode status = extendAlongRegion(run, slot, frame); status != STATUS_OK) return status;
    // Bars are measured along the pass's lines, stretched by 1 / |ux| along
    // rows and 1 / |uy| along columns.
    frame.module = std::max(1.0, narrowest * std::fabs(run.columns ? frame.uy : frame.ux));
    // The lines may cross a second symbol beside the one they read, which
    // can be read once the first is painted out.
    for (;;) {
        const int32_t published = run.published;
        const StatusCode status = searchRegion(run, frame);
        if (status != STATUS_OK || run.complete || run.published == published) return status;
    }
}

// The region's bounding box in the image, widened (see OMNI_BOX_ROW_STEPS).
OmniBox regionBox(const OmniRun &run, const uint16_t *region) {
    const int32_t reach = OMNI_BOX_ROW_STEPS * run.parameters.rowStep;
    const int32_t a0 = region[REG_X_MIN] - OMNI_BOX_SIDE, a1 = region[REG_X_MAX] + OMNI_BOX_SIDE;
    const int32_t l0 = region[REG_FIRST_ROW] - reach, l1 = region[REG_LAST_ROW] + reach;
    return run.columns ? OmniBox{l0, a0, l1, a1} : OmniBox{a0, l0, a1, l1};
}

StatusCode examineRegion(OmniRun &run, int32_t slot) {
    const uint16_t *region = run.store.slots[slot];
    if (region[REG_SEGMENTS] < OMNI_MIN_REGION_SEGMENTS || region[REG_BARS] < OMNI_MIN_REGION_BARS) return STATUS_OK;
    if (run.examined >= run.parameters.regionBudget) run.budgetSpent = true;
    if (run.budgetSpent) return STATUS_OK;
    run.examined++;
    run.searchedCount = 0;
    OmniCellMap map{{}, 0, 0, 0, run.cells.data};
    if (!omniBuildCellMap(run.image, regionBox(run, region), map)) return STATUS_OK;
    OmniBlob blobs[OMNI_BLOBS_PER_REGION];
    const int32_t count = omniFindBlobs(map, run.stack.data, blobs, OMNI_BLOBS_PER_REGION);
    const int32_t narrowest = region[REG_NARROWEST];
    for (int32_t k = 0; k < count; ++k) {
        StatusCode status = examineBlob(run, slot, map, blobs[k], narrowest);
        if (status != STATUS_OK || run.complete) return status;
    }
    return STATUS_OK;
}

StatusCode closeRegions(OmniRun &run, int32_t row, bool all) {
    for (;;) {
        int32_t r = -1;
        StatusCode status = omniTakeClosedRegion(run.store, row, run.linkRows, all, r);
        if (status != STATUS_OK || r < 0) return status;
        status = examineRegion(run, r);
        if (status != STATUS_OK || run.complete) return status;
        if (status = omniFreeRegion(run.store, r); status != STATUS_OK) return status;
    }
}

// ---- Rows and columns ------------------------------------------------------------------

const uint8_t *imageRow(const OmniRun &run, int32_t y) {
    return run.image.pixels + static_cast<std::ptrdiff_t>(y) * run.image.stride;
}

// The column pass reads its column from the strip, loaded afresh at the
// first visit it does not hold; null when even then it is not there.
const uint8_t *stripColumn(OmniRun &run, const OmniRowSchedule &schedule) {
    const uint8_t *column = omniStripColumn(run.strip, schedule.row);
    if (column != nullptr) return column;
    omniLoadColumns(run.strip, run.image, schedule, run.lines - 1);
    return omniStripColumn(run.strip, schedule.row);
}

StatusCode visitLine(OmniRun &run, const OmniRowSchedule &schedule) {
    OmniRowSlot &slot = run.rows[run.visited % OMNI_ROW_SLOTS];
    if (StatusCode status = omniRingReleaseRow(run.ring, slot); status != STATUS_OK) return status;
    const int32_t at = schedule.row;
    slot.row = at;
    slot.first = run.ring.write;
    int32_t bars = 0;
    StatusCode status = STATUS_OK;
    if (run.columns) {
        const uint8_t *column = stripColumn(run, schedule);
        if (column == nullptr) return STATUS_FAILED;
        status = omniExtractColumnBars(column, run.image, at, run.length, run.parameters, run.ring, bars);
    } else {
        status = omniExtractBars(imageRow(run, at), imageRow(run, at - 1), imageRow(run, at + 1), run.length,
                                 run.parameters, run.ring, bars);
    }
    if (status != STATUS_OK) return status;
    slot.count = bars;
    status = omniSegmentRow(run.store, run.ring, slot, run.linkRows);
    if (status != STATUS_OK) return status;
    run.visited++;
    return STATUS_OK;
}

// The column pass reads its columns from a strip of copies.
StatusCode allocateStrip(OmniRun &run) {
    const int32_t lines = omniStripLines(run.length);
    if (!run.stripPixels.allocate(static_cast<std::size_t>(lines) * static_cast<std::size_t>(run.length)))
        return OMNI_NO_WORK_AREA;
    run.strip.pixels = run.stripPixels.data;
    run.strip.length = run.length;
    run.strip.lines = lines;
    run.strip.count = 0;
    return STATUS_OK;
}

// One pass: the work area's records start afresh, the visited lines are
// reduced to bars and their regions examined, at most regionBudget of them.
// STATUS_OK when the pass went through (or the run is complete), else the
// status it broke off with.
StatusCode runPass(OmniRun &run, bool columns) {
    run.columns = columns;
    run.length = std::min(columns ? run.image.height : run.image.width, OMNI_MAX_COORDINATE);
    run.lines = std::min(columns ? run.image.width : run.image.height, OMNI_MAX_COORDINATE);
    run.visited = 0;
    run.examined = 0;
    run.budgetSpent = false;
    omniRingReset(run.ring, run.work.barRing);
    for (OmniRowSlot &slot : run.rows) slot = {-1, 0, 0};
    omniStoreReset(run.store, run.work);
    if (columns) {
        if (StatusCode status = allocateStrip(run); status != STATUS_OK) return status;
    }
    for (OmniRowSchedule s = omniRowScheduleStart(run.parameters.rowStep);
         s.row < run.lines - 1 && !run.budgetSpent && !decodeTimeUp(); omniRowScheduleAdvance(s)) {
        StatusCode status = visitLine(run, s);
        if (status == STATUS_OK) status = closeRegions(run, s.row, false);
        if (status != STATUS_OK || run.complete) return status;
    }
    return closeRegions(run, run.lines, true);
}

// The work area's own statuses, OMNI_NO_WORK_AREA to OMNI_REGION_LIST_BROKEN.
bool isOmniStatus(StatusCode status) { return (status & 0xFFFFFF00u) == 0x80000100u; }

// A pass that broke off for want of memory ends the run.
bool endsRun(StatusCode passEnd) { return passEnd == STATUS_NO_MEMORY || passEnd == OMNI_NO_WORK_AREA; }

// Searched as given, a symbol a quarter turn from upright that no region
// led to (a strip a few pixels wide, blurred bars under the bar contrast)
// may still read along the columns as the scanlines read rows. STATUS_OK,
// or STATUS_NO_MEMORY.
StatusCode sweepColumns(OmniRun &run) {
    DecoderContext &context = run.context;
    if (context.rotationMode != VYKO_ROTATION_NONE || run.image.bitonal) return STATUS_OK;
    const int32_t step = scanGeometry(run.image.resolutionY).band.lineStep;
    while (!runComplete(run)) {
        const StatusCode status = scanColumnsForLinearSymbol(context, run.image, step, run.sink, run.symbol);
        if (status == STATUS_NO_MEMORY) return STATUS_NO_MEMORY;
        if (status != STATUS_OK) return STATUS_OK;
        Point corners[4];
        std::copy(run.symbol.corners, run.symbol.corners + 4, corners);
        // Painted out even when it proves to be a symbol already reported.
        if (publish(run, corners) != STATUS_OK) return STATUS_NO_MEMORY;
    }
    return STATUS_OK;
}

} // namespace

// The row pass, then (see Columns above) the column pass, then the column
// sweep.
StatusCode runLocator(DecoderContext &context, const ImageDescription &image, const LinearSink &sink) {
    OmniWorkArea &work = *context.omniWork;
    if (StatusCode status = startWorkArea(work); status != STATUS_OK) return status;
    if (!imageUsable(context, image)) return STATUS_FAILED;
    OmniRun run{context, image, sink, work, work.parameters};
    if (runComplete(run)) return finishRun(run);
    run.linkRows = 2 * run.parameters.rowStep;
    run.bins = omniHistogramBins(run.parameters);
    if (StatusCode status = allocateLineBuffers(run); status != STATUS_OK) return status;
    const StatusCode rowEnd = runPass(run, false);
    if (endsRun(rowEnd)) return rowEnd;
    if (runComplete(run)) return finishRun(run);
    const StatusCode columnEnd = runPass(run, true);
    if (endsRun(columnEnd)) return columnEnd;
    if (runComplete(run)) return finishRun(run);
    if (StatusCode status = sweepColumns(run); status != STATUS_OK) return status;
    // Nothing published: the first pass that broke off says why.
    if (run.work.runStatus[0] != STATUS_OK && rowEnd != STATUS_OK) return rowEnd;
    if (run.work.runStatus[0] != STATUS_OK && columnEnd != STATUS_OK) return columnEnd;
    return finishRun(run);
}

StatusCode runOmnidirectional(DecoderContext &context, const ImageDescription &image, const LinearSink &sink) {
    if (context.omniWork == nullptr) return STATUS_FAILED;
    const StatusCode status = runLocator(context, image, sink);
    // A run that published a symbol succeeded, whatever ended it.
    if (context.omniWork->runStatus[0] == STATUS_OK) return STATUS_OK;
    // The work area's own statuses (full, broken lists) say why a pass broke
    // off; beyond the locator they mean that nothing was found.
    return isOmniStatus(status) ? STATUS_FAILED : status;
}

} // namespace vyko
