// Walks through a two-level 8-bit image along straight paths, cutting the
// path into runs of equal pixel value: finder patterns, timing patterns and
// symbol edges are measured this way. Pixel values are compared exactly.
//
// Two-point walks follow one digital straight line from S to E: the axis of
// the larger difference is the major axis (y on ties); each step first moves
// the minor coordinate when the error is not negative, then visits the
// pixel, then advances the major coordinate. The pixels visited have major
// coordinates from S's up to one short of E's: E itself is not visited
// unless the walk continues past it.
//
// Every position is tested against the image before it is read, no walk
// allocates memory, and every walk ends within the image or the path length.
// Images must be 8-bit (SAMPLE_U8); the first channel is read.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "image/image.h"

namespace vyko {

// One run of equal value along a walk; (x0, y0) is its first pixel in
// walking order, (x1, y1) its last.
struct RunSegment {
    uint16_t x0, y0;
    uint16_t x1, y1;
    uint16_t colour; // the pixel value shared by the run
    uint16_t length; // pixels in the run
};

// runsThroughSegment closes at most RUNS_THROUGH_MAX runs; callers pass an
// array of RUNS_THROUGH_CAPACITY entries.
constexpr int32_t RUNS_THROUGH_MAX = 199;
constexpr int32_t RUNS_THROUGH_CAPACITY = 200;

// Entries that verticalRunProfile fills: two runs above the point, the one
// containing it, two below.
constexpr int32_t VERTICAL_PROFILE_RUNS = 5;

// Runs along S to E. The first run starts at S with S's value and length 0;
// when the first visited pixel differs from S (the first step moved the
// minor coordinate onto another value) that empty run is closed as run 0.
// Reaching E's major coordinate closes the run in progress, which is
// counted. With limit non-null the walk stops as soon as *limit - 1 runs
// are closed and returns that number (*limit < 2: returns 0 and writes
// nothing). S = E gives one run of S's value and length 0.
// Writes at most *limit - 1 entries, or without a limit at most
// max(|E.x - S.x|, |E.y - S.y|) + 1. Returns -1 when S or E lies outside the
// image (or the image or runs is null).
int32_t runsAlongSegment(Point s, const ImageBuffer *image, Point e, RunSegment *runs, const int32_t *limit);

// As runsAlongSegment without a limit, but the walk goes on past E along the
// same line: after E's major coordinate has been visited, the next change of
// value closes the run it ends and the walk returns the closed runs. A change
// at E's own pixel does not end the walk, so the last run is the one that
// contains E. Also returns after closing RUNS_THROUGH_MAX runs. Leaving the
// image returns the closed runs (the run in progress is dropped). S = E has
// no direction to continue in and gives the same single empty run as
// runsAlongSegment. -1 when S or E lies outside the image.
// runs must hold RUNS_THROUGH_CAPACITY entries.
int32_t runsThroughSegment(Point s, const ImageBuffer *image, Point e, RunSegment *runs);

// Runs along the ray from start at angle (radians, x to the right, y down),
// sampled at start + k * (cos, sin) for k = 1, 2, ... below width + height,
// each rounded as trunc(v + 0.5). Run 0 counts start as its first pixel.
// Leaving the image closes the run in progress at the last pixel inside and
// counts it. Returns the number of runs, at most maxRuns (writes at most
// maxRuns entries; maxRuns < 1 returns 0 and writes nothing), or -1 when
// start is outside the image or angle is not finite.
int32_t runsAlongRay(const ImageBuffer *image, Point start, float angle, RunSegment *runs, int32_t maxRuns);

// The five vertical runs around point (two above, the one containing it, two
// below) into runs[0] to runs[4]; runs[2].length counts each pixel of the
// middle run once. Rows 0 and height - 1 are never examined. Returns 1, or 0
// when point lies in row 0 or outside the image or there are fewer than
// three value changes on either side within maxReach rows of the point
// (runs are then partly written; maxReach < 1 returns 0).
int32_t verticalRunProfile(Point point, const ImageBuffer *image, RunSegment *runs, int32_t maxReach);
// The two halves of verticalRunProfile, for a caller that can reject on the
// runs above before walking down: verticalRunsAbove fills runs[0], runs[1]
// and the upper part of runs[2] (resetting all five first);
// verticalRunsBelow, on the same point, image and reach, completes them.
// Each returns 1 when its side shows three value changes within reach, 0
// as soon as a run grows past longestRun pixels (the centre run counted
// from the point on both walks, as runs[2].length): a caller that refuses
// such runs need not walk through a large area of one colour.
int32_t verticalRunsAbove(Point point, const ImageBuffer *image, RunSegment *runs, int32_t maxReach,
                          int32_t longestRun = INT32_MAX);
int32_t verticalRunsBelow(Point point, const ImageBuffer *image, RunSegment *runs, int32_t maxReach,
                          int32_t longestRun = INT32_MAX);

// Number of runs along S to E (value changes + 1, starting from S's value);
// 1 when S = E, -1 when S or E is outside the image.
int32_t countRunsAlongSegment(const ImageBuffer *image, Point s, Point e);

// 1 when no pixel visited along S to E is 0; 0 when one is, or when the walk
// would leave the image. S = E gives 1 without reading a pixel. E is never
// read, so it may lie just outside the image.
int32_t isClearPath(const ImageBuffer *image, Point s, Point e);

// Moves *p toward anchor along the walk from *p to anchor until it lies
// inside the image: at least one step is taken, and the walk stops at
// anchor's major coordinate (so *p may still be outside when anchor is).
// *p equal to anchor is left as it is. Costs one step per pixel of distance.
void clipIntoImage(Point *p, Point anchor, const ImageBuffer *image);

} // namespace vyko
