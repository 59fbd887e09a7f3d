// The icon's shapes: the maskable picture keeps everything but its
// background inside the safe circle, and fills the square to its edges.

#include <gtest/gtest.h>

#include <cmath>

#include "icon.h"

namespace {

TEST(Icon, MaskableFillsTheSquareAndKeepsTheIconInsideTheSafeCircle) {
    constexpr int Size = 128;
    const std::vector<uint8_t> rgba = icon::DrawMaskableIcon(Size);
    ASSERT_EQ(rgba.size(), static_cast<std::size_t>(Size) * Size * 4);
    const uint8_t* background = rgba.data(); // the top-left corner
    int differing = 0;
    for (int y = 0; y < Size; ++y) {
        for (int x = 0; x < Size; ++x) {
            const uint8_t* p = &rgba[(static_cast<std::size_t>(y) * Size + x) * 4];
            ASSERT_EQ(p[3], 255) << x << "," << y;
            // The pixel's nearest point to the centre lies outside the circle
            // of 80% of the width: only background there.
            const double dx = std::max(std::abs(x + 0.5 - Size / 2.0) - 0.5, 0.0);
            const double dy = std::max(std::abs(y + 0.5 - Size / 2.0) - 0.5, 0.0);
            const bool outside = std::hypot(dx, dy) > 0.4 * Size;
            const bool isBackground = std::equal(p, p + 3, background);
            if (outside) {
                EXPECT_TRUE(isBackground) << x << "," << y;
            }
            differing += !isBackground;
        }
    }
    // The icon itself is there, and not a speck: more than a third of the
    // safe circle's area.
    EXPECT_GT(differing, 0.33 * 3.14159 * (0.4 * Size) * (0.4 * Size));
}

TEST(Icon, PlainIconIsTransparentOutsideItsRoundedSquare) {
    const std::vector<uint8_t> rgba = icon::DrawIcon(64);
    EXPECT_EQ(rgba[3], 0);                        // the corner
    EXPECT_EQ(rgba[(32 * 64 + 32) * 4 + 3], 255); // the middle
}

} // namespace
