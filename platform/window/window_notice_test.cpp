/*
 * Tests the notice on a target pre-filled with a sentinel value. It checks the returned box's
 * place and size at two scales, that every pixel inside the box changed and none outside it did,
 * and the white-on-dark colours. It also checks that a long name is cut to fit and that a
 * too-small picture gets nothing.
 */
#include "window_notice.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A font whose every glyph is its top row lit, so each drawn character is
// one bright bar at the top of its cell.
const TextFont& BarFont() {
    static TextFont font{};
    // Setting the same row on every call keeps the shared static font unchanged across tests.
    for (auto& glyph : font) glyph[0] = 0xFF;
    return font;
}

struct Target {
    int width, height;
    std::vector<uint32_t> pixels;
    // 0xAB marks pixels the notice has not touched.
    Target(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, 0xAB) {}
    uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

TEST(WindowNotice, DrawsOnlyInsideItsBoxAtTheBottomLeft) {
    struct Case {
        const char* what;
        int width, height, scale;
    } cases[] = {
        {"a 640x480 window", 640, 480, 1},
        {"a 1920x1080 screen", 1920, 1080, 2},
    };
    const TextFont& font = BarFont();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The picture centred in a wider target, bars left and right.
        Target t(c.width + 200, c.height);
        const FrameLayout picture{t.width, t.height, 100, 0, c.width, c.height};
        const TargetRect box =
            DrawWindowNotice("Saved a.png", font, t.pixels.data(), t.width, picture, {});
        // The scale is 1 for 480 rows and 2 for 1080. "Saved a.png" is 11 glyphs, so at scale 1
        // the box is 96 by 24, with its bottom 8 rows above the picture's bottom.
        EXPECT_EQ(box.x, 100 + 8 * c.scale);
        EXPECT_EQ(box.y + box.h, c.height - 8 * c.scale);
        EXPECT_EQ(box.w, (11 * 8 + 8) * c.scale);
        EXPECT_EQ(box.h, (16 + 8) * c.scale);
        for (int y = 0; y < t.height; ++y)
            for (int x = 0; x < t.width; ++x) {
                const bool inside =
                    x >= box.x && x < box.x + box.w && y >= box.y && y < box.y + box.h;
                if (!inside)
                    ASSERT_EQ(t.At(x, y), 0xABu) << x << "," << y;
                else
                    ASSERT_NE(t.At(x, y), 0xABu) << x << "," << y;
            }
        // The glyphs' lit row in white, the rest of the box dark.
        const int textTop = box.y + 4 * c.scale;
        EXPECT_EQ(t.At(box.x + 4 * c.scale, textTop), 0xFFFFFFFFu);
        // One font row down is the glyph's unlit second row, so only the box's dark fill shows
        // there.
        EXPECT_EQ(t.At(box.x + 4 * c.scale, textTop + c.scale), 0xFF202020u);
    }
}

TEST(WindowNotice, ALongNameIsCutToFitAndATinyTargetGetsNothing) {
    const TextFont& font = BarFont();
    Target t(200, 100);
    const std::string name(100, 'x');
    const TargetRect box = DrawWindowNotice(name, font, t.pixels.data(), t.width,
                                            FrameLayout{200, 100, 0, 0, 200, 100}, {});
    EXPECT_LE(box.x + box.w, t.width - 8);
    // Room is (200 - 16 - 8) / 8 = 22 glyphs, so the box is 22 * 8 + 8 = 184 wide and ends at 192.
    EXPECT_EQ(box.w, (200 - 16 - 8) / 8 * 8 + 8);

    Target tiny(30, 20);
    const TargetRect none = DrawWindowNotice("Saved", font, tiny.pixels.data(), tiny.width,
                                             FrameLayout{30, 20, 0, 0, 30, 20}, {});
    // Thirty pixels leave room for no glyph, so the call returns an empty box.
    EXPECT_EQ(none.w, 0);
    for (uint32_t p : tiny.pixels) ASSERT_EQ(p, 0xABu);
}

} // namespace
