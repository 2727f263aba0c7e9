// Line walks and run profiles over two-level images.
#include "matrix/walks.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>

namespace vyko {

namespace {

// One digital straight line from a start point toward an end point. The
// error term decides when the minor coordinate moves; it lives in 64 bits so
// that any pair of i32 points is safe.
struct LineWalk {
    int32_t x, y;
    int32_t sx, sy; // +1 or -1 (+1 for no movement)
    int64_t ax, ay;
    int64_t error;
    bool yMajor;
    int32_t endMajor; // the end point's major coordinate
};

LineWalk walkStart(Point s, Point e) {
    LineWalk w{};
    int64_t dx = static_cast<int64_t>(e.x) - s.x;
    int64_t dy = static_cast<int64_t>(e.y) - s.y;
    w.x = s.x;
    w.y = s.y;
    w.sx = dx < 0 ? -1 : 1;
    w.sy = dy < 0 ? -1 : 1;
    w.ax = dx < 0 ? -dx : dx;
    w.ay = dy < 0 ? -dy : dy;
    w.yMajor = 2 * w.ax <= 2 * w.ay;
    w.error = w.yMajor ? 2 * w.ax - w.ay : 2 * w.ay - w.ax;
    w.endMajor = w.yMajor ? e.y : e.x;
    return w;
}

bool walkAtEnd(const LineWalk &w) { return (w.yMajor ? w.y : w.x) == w.endMajor; }

// First half of a step: the minor coordinate moves when the error is not
// negative. The position is then the pixel to visit.
void walkMinor(LineWalk *w) {
    if (w->error < 0) return;
    if (w->yMajor) {
        w->x += w->sx;
        w->error -= 2 * w->ay;
    } else {
        w->y += w->sy;
        w->error -= 2 * w->ax;
    }
}

// Second half of a step: advance the major coordinate.
void walkMajor(LineWalk *w) {
    if (w->yMajor) {
        w->y += w->sy;
        w->error += 2 * w->ax;
    } else {
        w->x += w->sx;
        w->error += 2 * w->ay;
    }
}

bool usableImage(const ImageBuffer *image) {
    return image != nullptr && image->pixels != nullptr && image->sampleType == SAMPLE_U8 && image->width > 0 &&
           image->height > 0 && image->channels > 0;
}

bool inside(const ImageBuffer *image, int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && x < image->width && y < image->height;
}

bool inside(const ImageBuffer *image, Point p) { return inside(image, p.x, p.y); }

uint8_t pixelAt(const ImageBuffer *image, int32_t x, int32_t y) {
    return image->pixels[static_cast<std::ptrdiff_t>(y) * image->rowBytes +
                         static_cast<std::ptrdiff_t>(x) * image->channels];
}

uint16_t cappedLength(int32_t length) {
    return static_cast<uint16_t>(length < UINT16_MAX ? length : UINT16_MAX);
}

bool samePoint(Point a, Point b) { return a.x == b.x && a.y == b.y; }

// The pixels after `pixel` (stepping by `step`) that hold `value`, at most
// `most`: the vertical walks take a run's pixels in this tight loop and
// test the change that ends it, and the reach and run limits, once a run.
int32_t sameRowsAhead(const uint8_t *pixel, std::ptrdiff_t step, uint8_t value, int32_t most) {
    int32_t n = 0;
    while (n < most && pixel[static_cast<std::ptrdiff_t>(n + 1) * step] == value) ++n;
    return n;
}

// The rows a run of `length` pixels may still take, with `rows` left within
// reach, before it grows past `longestRun`: the walk's tests of each pixel
// stop nothing sooner.
int32_t runRoom(int32_t rows, int32_t length, int32_t longestRun) {
    const int64_t room = std::min<int64_t>(rows, int64_t{longestRun} - length);
    return room > 0 ? static_cast<int32_t>(room) : 0;
}

RunSegment runAt(int32_t x, int32_t y, uint8_t value, uint16_t length) {
    auto ux = static_cast<uint16_t>(x);
    auto uy = static_cast<uint16_t>(y);
    return RunSegment{ux, uy, ux, uy, value, length};
}

// The pixel (x, y) continues the run; the count saturates rather than wraps.
void runExtend(RunSegment *run, int32_t x, int32_t y) {
    if (run->length < UINT16_MAX) ++run->length;
    run->x1 = static_cast<uint16_t>(x);
    run->y1 = static_cast<uint16_t>(y);
}

// Visits one pixel of a run walk: extends the run in progress or closes it
// into runs[*closed] and opens the next. Returns true when a run was closed.
bool runVisit(const ImageBuffer *image, int32_t x, int32_t y, RunSegment *current, RunSegment *runs,
              int32_t *closed) {
    uint8_t value = pixelAt(image, x, y);
    if (value == current->colour) {
        runExtend(current, x, y);
        return false;
    }
    runs[(*closed)++] = *current;
    *current = runAt(x, y, value, 1);
    return true;
}

// Where the ray from start reaches at distance k: trunc(v + 0.5) per axis.
// False when that position lies outside the image.
bool rayPosition(const ImageBuffer *image, Point start, float k, float c, float s, int32_t *x, int32_t *y) {
    float fx = std::trunc(static_cast<float>(start.x) + k * c + 0.5f);
    float fy = std::trunc(static_cast<float>(start.y) + k * s + 0.5f);
    // Test in float first: the conversion is only defined inside i32 range.
    if (!(fx >= 0.0f && fy >= 0.0f && fx < 2.0e9f && fy < 2.0e9f)) return false;
    *x = static_cast<int32_t>(fx);
    *y = static_cast<int32_t>(fy);
    return inside(image, *x, *y);
}

} // namespace

int32_t runsAlongSegment(Point s, const ImageBuffer *image, Point e, RunSegment *runs, const int32_t *limit) {
    if (!usableImage(image) || runs == nullptr || !inside(image, s) || !inside(image, e)) return -1;
    int32_t maxClosed = limit != nullptr ? *limit - 1 : INT32_MAX;
    if (maxClosed < 1) return 0;
    RunSegment current = runAt(s.x, s.y, pixelAt(image, s.x, s.y), 0);
    int32_t closed = 0;
    LineWalk w = walkStart(s, e);
    while (!walkAtEnd(w)) {
        walkMinor(&w);
        // The walk stays inside the box of S and E; the test guards anyway.
        if (!inside(image, w.x, w.y)) return closed;
        if (runVisit(image, w.x, w.y, &current, runs, &closed) && closed == maxClosed) return closed;
        walkMajor(&w);
    }
    runs[closed++] = current;
    return closed;
}

int32_t runsThroughSegment(Point s, const ImageBuffer *image, Point e, RunSegment *runs) {
    if (!usableImage(image) || runs == nullptr || !inside(image, s) || !inside(image, e)) return -1;
    RunSegment current = runAt(s.x, s.y, pixelAt(image, s.x, s.y), 0);
    if (samePoint(s, e)) {
        // No direction to continue in: the result of the plain walk.
        runs[0] = current;
        return 1;
    }
    int32_t closed = 0;
    bool passedEnd = false;
    LineWalk w = walkStart(s, e);
    for (;;) {
        walkMinor(&w);
        if (!inside(image, w.x, w.y)) return closed;
        if (runVisit(image, w.x, w.y, &current, runs, &closed) && (passedEnd || closed == RUNS_THROUGH_MAX)) {
            return closed;
        }
        // From here on the next change of value ends the walk; a change at
        // E's own pixel does not, so the last run is the one holding E.
        if (walkAtEnd(w)) passedEnd = true;
        walkMajor(&w);
    }
}

int32_t runsAlongRay(const ImageBuffer *image, Point start, float angle, RunSegment *runs, int32_t maxRuns) {
    if (!usableImage(image) || runs == nullptr || !inside(image, start) || !std::isfinite(angle)) return -1;
    if (maxRuns < 1) return 0;
    auto c = static_cast<float>(std::cos(static_cast<double>(angle)));
    auto s = static_cast<float>(std::sin(static_cast<double>(angle)));
    auto limit = static_cast<float>(static_cast<int64_t>(image->width) + image->height);
    RunSegment current = runAt(start.x, start.y, pixelAt(image, start.x, start.y), 1);
    int32_t closed = 0;
    // k counts in an integer so that the loop ends even where f32 can no
    // longer add 1; it is compared as f32.
    for (int64_t k = 1; static_cast<float>(k) < limit; ++k) {
        int32_t x = 0, y = 0;
        if (!rayPosition(image, start, static_cast<float>(k), c, s, &x, &y)) break;
        if (runVisit(image, x, y, &current, runs, &closed) && closed == maxRuns) return closed;
    }
    // Left the image or reached the length limit: the run in progress ends at
    // the last pixel inside and counts.
    runs[closed++] = current;
    return closed;
}

int32_t verticalRunsAbove(Point point, const ImageBuffer *image, RunSegment *runs, int32_t maxReach,
                          int32_t longestRun) {
    if (!usableImage(image) || runs == nullptr || point.y < 1 || !inside(image, point) || maxReach < 1) return 0;
    // The reach keeps the walk proportional to the pattern looked for: on a
    // page of vertical bars an unbounded walk crosses the whole height.
    const int32_t top = point.y - 1 < maxReach ? 1 : point.y - maxReach;
    const int32_t x = point.x;
    const auto ux = static_cast<uint16_t>(x);
    for (int32_t i = 0; i < VERTICAL_PROFILE_RUNS; ++i) runs[i] = RunSegment{};
    const uint8_t centre = pixelAt(image, x, point.y);

    // Upward from the point into runs[2], runs[1], runs[0]; row 0 is never read.
    int32_t index = 2;
    uint8_t value = centre;
    int32_t changes = 0;
    runs[2] = RunSegment{0, 0, ux, static_cast<uint16_t>(point.y), centre, 1};
    // The run in progress is counted in a local and a pointer steps by the
    // row: the walk reads one pixel per row and did an index product and a
    // store per pixel. Stored lengths are capped as before.
    const std::ptrdiff_t stride = image->rowBytes;
    const uint8_t *pixel = &image->pixels[static_cast<std::ptrdiff_t>(point.y) * stride +
                                          static_cast<std::ptrdiff_t>(x) * image->channels];
    int32_t length = 1;
    for (int32_t r = point.y - 1; r >= top; --r) {
        const int32_t n = sameRowsAhead(pixel, -stride, value, runRoom(r - top + 1, length, longestRun));
        pixel -= n * stride;
        r -= n;
        length += n;
        if (r < top) break;
        pixel -= stride;
        uint8_t p = *pixel;
        if (p != value) {
            runs[index].length = cappedLength(length);
            runs[index].x0 = ux;
            runs[index].y0 = static_cast<uint16_t>(r + 1);
            runs[index].colour = value;
            if (++changes == 3) return 1;
            --index;
            runs[index] = RunSegment{0, 0, ux, static_cast<uint16_t>(r), p, 0};
            value = p;
            length = 0;
        }
        if (++length > longestRun) return 0;
    }
    runs[index].length = cappedLength(length);
    return 0;
}

int32_t verticalRunsBelow(Point point, const ImageBuffer *image, RunSegment *runs, int32_t maxReach,
                          int32_t longestRun) {
    if (!usableImage(image) || runs == nullptr || point.y < 1 || !inside(image, point) || maxReach < 1) return 0;
    const int32_t bottom = image->height - 2 - point.y < maxReach ? image->height - 2 : point.y + maxReach;
    const int32_t x = point.x;
    const auto ux = static_cast<uint16_t>(x);
    // Downward, continuing runs[2] into runs[3] and runs[4]; the last row is
    // never read.
    int32_t index = 2;
    uint8_t value = pixelAt(image, x, point.y);
    int32_t changes = 0;
    // As above; the centre run goes on from the length counted upward.
    const std::ptrdiff_t stride = image->rowBytes;
    const uint8_t *pixel = &image->pixels[static_cast<std::ptrdiff_t>(point.y) * stride +
                                          static_cast<std::ptrdiff_t>(x) * image->channels];
    int32_t length = runs[2].length;
    for (int32_t r = point.y + 1; r <= bottom; ++r) {
        const int32_t n = sameRowsAhead(pixel, stride, value, runRoom(bottom - r + 1, length, longestRun));
        pixel += n * stride;
        r += n;
        length += n;
        if (r > bottom) break;
        pixel += stride;
        uint8_t p = *pixel;
        if (p != value) {
            runs[index].length = cappedLength(length);
            runs[index].x1 = ux;
            runs[index].y1 = static_cast<uint16_t>(r - 1);
            runs[index].colour = value;
            if (++changes == 3) return 1;
            ++index;
            runs[index] = RunSegment{ux, static_cast<uint16_t>(r), 0, 0, p, 0};
            value = p;
            length = 0;
        }
        if (++length > longestRun) return 0;
    }
    runs[index].length = cappedLength(length);
    return 0;
}

int32_t verticalRunProfile(Point point, const ImageBuffer *image, RunSegment *runs, int32_t maxReach) {
    if (verticalRunsAbove(point, image, runs, maxReach) != 1) return 0;
    return verticalRunsBelow(point, image, runs, maxReach);
}

namespace {

// The walk from S to E when both ends lie inside the image: its pixels lie
// between the ends in both coordinates, so none is outside, and the walk
// steps a pointer, each step the same minor move, read and major move as
// walkMinor, pixelAt and walkMajor. visit(value) of each pixel visited
// returns false to stop the walk; false when it did.
template <typename Visit> bool walkInside(const ImageBuffer *image, Point s, Point e, Visit visit) {
    LineWalk w = walkStart(s, e);
    const std::ptrdiff_t alongX = static_cast<std::ptrdiff_t>(w.sx) * image->channels;
    const std::ptrdiff_t alongY = static_cast<std::ptrdiff_t>(w.sy) * image->rowBytes;
    const std::ptrdiff_t major = w.yMajor ? alongY : alongX, minor = w.yMajor ? alongX : alongY;
    const int64_t minorCost = 2 * (w.yMajor ? w.ay : w.ax), majorGain = 2 * (w.yMajor ? w.ax : w.ay);
    const int64_t steps = std::llabs(static_cast<int64_t>(w.endMajor) - (w.yMajor ? s.y : s.x));
    const uint8_t *p = image->pixels + static_cast<std::ptrdiff_t>(s.y) * image->rowBytes +
                       static_cast<std::ptrdiff_t>(s.x) * image->channels;
    int64_t error = w.error;
    for (int64_t k = 0; k < steps; ++k) {
        if (error >= 0) {
            p += minor;
            error -= minorCost;
        }
        if (!visit(*p)) return false;
        p += major;
        error += majorGain;
    }
    return true;
}

} // namespace

int32_t countRunsAlongSegment(const ImageBuffer *image, Point s, Point e) {
    if (!usableImage(image) || !inside(image, s) || !inside(image, e)) return -1;
    uint8_t previous = pixelAt(image, s.x, s.y);
    int32_t changes = 0;
    walkInside(image, s, e, [&](uint8_t value) {
        if (value != previous) {
            ++changes;
            previous = value;
        }
        return true;
    });
    return changes + 1;
}

int32_t isClearPath(const ImageBuffer *image, Point s, Point e) {
    if (samePoint(s, e)) return 1;
    if (!usableImage(image)) return 0;
    // The orientation's tangents walk tens of thousands of such paths on a
    // photograph; only a path toward a point outside tests each step.
    if (inside(image, s) && inside(image, e))
        return walkInside(image, s, e, [](uint8_t value) { return value != 0; }) ? 1 : 0;
    LineWalk w = walkStart(s, e);
    while (!walkAtEnd(w)) {
        walkMinor(&w);
        if (!inside(image, w.x, w.y) || pixelAt(image, w.x, w.y) == 0) return 0;
        walkMajor(&w);
    }
    return 1;
}

void clipIntoImage(Point *p, Point anchor, const ImageBuffer *image) {
    if (p == nullptr || image == nullptr || samePoint(*p, anchor)) return;
    LineWalk w = walkStart(*p, anchor);
    do {
        walkMinor(&w);
        walkMajor(&w);
    } while (!inside(image, w.x, w.y) && !walkAtEnd(w));
    *p = Point{w.x, w.y};
}

} // namespace vyko
