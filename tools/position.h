// Where a symbol lies: its four corners in drawing order and the angle of
// its top edge, from the corners the engine reports: P0 top-left, P1
// top-right, P2 bottom-left, P3 bottom-right of the symbol itself, except
// for a symbol found in the image turned by -90 degrees (the rotated flag),
// whose corners the engine reorders to the image's top-left, top-right,
// bottom-left and bottom-right: there the symbol's own top-left is P1.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace vyko {

struct PositionPoint {
    int32_t x = 0;
    int32_t y = 0;
};

// Clockwise from the symbol's own top-left: P0, P1, P3, P2; when rotated
// P1, P3, P2, P0.
inline std::array<PositionPoint, 4> symbolPosition(const int32_t corners[8], bool rotated) {
    static constexpr int ORDER[2][4] = {{0, 1, 3, 2}, {1, 3, 2, 0}};
    std::array<PositionPoint, 4> points;
    for (int i = 0; i < 4; ++i) {
        const int p = ORDER[rotated ? 1 : 0][i];
        points[static_cast<size_t>(i)] = {corners[2 * p], corners[2 * p + 1]};
    }
    return points;
}

// The direction of the symbol's top edge (from its own top-left to its
// top-right corner) in whole degrees clockwise from the image's x axis (y
// points down), -179 to 180; 0 when the two corners coincide.
inline int symbolOrientation(const int32_t corners[8], bool rotated) {
    const std::array<PositionPoint, 4> points = symbolPosition(corners, rotated);
    const double dx = static_cast<double>(points[1].x) - points[0].x;
    const double dy = static_cast<double>(points[1].y) - points[0].y;
    if (dx == 0.0 && dy == 0.0) return 0;
    int degrees = static_cast<int>(std::lround(std::atan2(dy, dx) * 180.0 / 3.14159265358979323846));
    if (degrees <= -180) degrees += 360;
    return degrees;
}

} // namespace vyko
