#include "frame_diff.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

struct Case {
    const char* name;
    int width, height;
    std::vector<std::pair<int, int>> changed; // (x, y) of each changed byte
    PixelRect expected;
};

TEST(ChangedRect, BoundsEveryChangedByte) {
    const Case cases[] = {
        {"no change", 320, 200, {}, {}},
        {"top left corner", 320, 200, {{0, 0}}, {0, 0, 1, 1}},
        {"bottom right corner", 320, 200, {{319, 199}}, {319, 199, 1, 1}},
        {"two far apart", 320, 200, {{300, 20}, {10, 150}}, {10, 20, 291, 131}},
        // The widest row is not the first or last changed one.
        {"widest inside", 320, 200, {{100, 10}, {5, 50}, {310, 60}, {120, 90}}, {5, 10, 306, 81}},
        {"each side of an 8-byte word", 320, 200, {{7, 3}, {8, 3}}, {7, 3, 2, 1}},
        {"each side of a 32-byte block", 320, 200, {{31, 5}, {32, 5}, {95, 6}}, {31, 5, 65, 2}},
        // The last changed byte lies left of the first.
        {"last left of first", 320, 200, {{200, 40}, {20, 41}}, {20, 40, 181, 2}},
        {"whole frame", 320, 200, {{0, 0}, {319, 199}, {0, 199}, {319, 0}}, {0, 0, 320, 200}},
        // Rows that are not whole words long, and a frame narrower than one.
        {"odd width", 13, 5, {{12, 1}, {3, 4}}, {3, 1, 10, 4}},
        {"narrower than a word", 5, 3, {{4, 2}}, {4, 2, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> before(static_cast<std::size_t>(c.width) * c.height, 7);
        std::vector<uint8_t> after = before;
        for (auto [x, y] : c.changed) after[static_cast<std::size_t>(y) * c.width + x] ^= 0x80;
        const PixelRect r = ChangedRect(before.data(), after.data(), c.width, c.height);
        EXPECT_EQ(r, c.expected) << r.x << "," << r.y << " " << r.width << "x" << r.height;
        EXPECT_EQ(r.Empty(), c.changed.empty());
    }
}

} // namespace
