// Where a symbol lies: its four corners in drawing order and the angle of
// its top edge, from the corners the engine reports (P0 top-left, P1
// top-right, P2 bottom-left, P3 bottom-right of the symbol itself).
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace vyko {

struct PositionPoint {
    int32_t x = 0;
    int32_t y = 0;
};

// Clockwise from the symbol's own top-left: P0, P1, P3, P2.
inline std::array<PositionPoint, 4> symbolPosition(const int32_t corners[8]) {
    return {{{corners[0], corners[1]}, {corners[2], corners[3]}, {corners[6], corners[7]}, {corners[4], corners[5]}}};
}

// The direction from P0 to P1 in whole degrees clockwise from the image's
// x axis (y points down), -179 to 180; 0 when the two corners coincide.
inline int symbolOrientation(const int32_t corners[8]) {
    const double dx = static_cast<double>(corners[2]) - corners[0];
    const double dy = static_cast<double>(corners[3]) - corners[1];
    if (dx == 0.0 && dy == 0.0) return 0;
    int degrees = static_cast<int>(std::lround(std::atan2(dy, dx) * 180.0 / 3.14159265358979323846));
    if (degrees <= -180) degrees += 360;
    return degrees;
}

} // namespace vyko
