// The PDF417 candidate loop over one tokenized line, shared by the scanline
// engine and the PDF417 entry, and the candidate decoder it hands confirmed
// patterns to (kept with the entry, pdf417_entry.cpp).
#pragma once

#include "core/context.h"
#include "core/symbol.h"
#include "runs/line_search.h"
#include "runs/tokens.h"
#include "pdf417/pdf417_patterns.h"
#include "pdf417/pdf417_runs.h"

namespace vyko {

// Outlines of the PDF417 pattern columns already handled during one scan, so
// that later lines do not start on them again.
constexpr int32_t PDF417_EXCLUSION_CAPACITY = 32;
// Pixels each stored outline is enlarged by along its diagonals.
constexpr int32_t PDF417_EXCLUSION_MARGIN = 8;

// Corners a, b, c, d: the outer and inner corner at one end of the pattern
// column, then the outer and inner corner at the other end; the outline
// runs a, b, d, c.
struct ExclusionQuad {
    Point corners[4];
};

// The list also remembers whether a candidate that failed lay against the
// image edge, where the traces find no quiet zone (the entry then searches a
// copy framed by a light margin).
struct ExclusionList {
    int32_t count; // 0 to PDF417_EXCLUSION_CAPACITY
    ExclusionQuad quads[PDF417_EXCLUSION_CAPACITY];
    bool failedAtEdge;
};

// Stores the quad (a, b, c, d) enlarged along its diagonals a-d and b-c.
// STATUS_FAILED, nothing stored, when the list is full.
StatusCode addExclusionQuad(Point a, Point b, Point c, Point d, ExclusionList &exclusions);

// STATUS_FAILED (skip the token) when the start point of tokens[index] lies
// inside or on the edge of a stored quad, else STATUS_OK.
StatusCode insideExclusionQuad(const ScanToken *tokens, int32_t index, const ExclusionList &exclusions);

// The thresholds a candidate is read with: its line's (scaled to the line's
// grey range where the thresholds are automatic) for the pattern, the
// outline and the row indicators, and the decode's own for the codeword
// sweeps.
struct CandidateThresholds {
    ScanThresholds line;
    ScanThresholds decode;
};

// Decodes the symbol of a confirmed pattern: outline and row indicators,
// exclusion of its pattern column (once its four corners are traced, even
// when the decode then fails), the codeword sweeps with correction, and
// the four corners in `symbol` (P0 top-left .. P3 bottom-right). The
// outline's mean level of the pattern's neighbourhood goes to a copy of the
// description, which stays as it is. STATUS_OK when `symbol` holds the
// symbol; STATUS_NO_MEMORY; otherwise a failure.
StatusCode decodePdf417Candidate(const ImageDescription &image, const PatternCandidate &candidate,
                                 const CandidateThresholds &thresholds, ExclusionList &exclusions,
                                 DecodedSymbol &symbol);

// Tests the dark tokens of a line (whole-pixel widths) for PDF417 start and
// stop patterns and decodes the first confirmed one into `symbol`,
// adding its outline to the exclusion list. STATUS_OK when a symbol was
// decoded, STATUS_NO_MEMORY when working memory ran out, otherwise
// STATUS_FAILED.
StatusCode scanTokensForPdf417(const ImageDescription &image, const ScanToken *tokens, int32_t count,
                               const CandidateThresholds &thresholds, ExclusionList &exclusions,
                               DecodedSymbol &symbol);

// scanTokensForPdf417 as the scanline engine's stacked-line search: one
// exclusion list per scan call, the context's thresholds for line and
// decode.
extern const StackedLineSearch PDF417_LINE_SEARCH;

} // namespace vyko
