/*
 * Tests a layout that sets children side by side and starts a new row when the next one would not
 * fit. The table checks the arrangement on bare sizes; the second test takes real widgets through
 * the size queries and setGeometry, which must lead to the same rows.
 */
#include "agent/views/popover/flow_layout.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <limits>

using namespace vantrel;

namespace {

// No sum of widths exceeds infinity, so with this width nothing wraps.
constexpr double kUnbounded = std::numeric_limits<double>::infinity();

// A child with a fixed ideal size.
class Chip final : public QWidget
{
public:
    explicit Chip(QSize size)
        : m_size(size)
    { }
    QSize sizeHint() const override { return m_size; }

private:
    QSize m_size;
};

} // namespace

TEST(FlowLayoutArrange, Table)
{
    struct Case
    {
        const char* name;
        std::vector<QSizeF> sizes;
        double maxWidth;
        std::vector<QPointF> positions;
        double usedWidth;
        double totalHeight;
    };
    // With spacing 8, two children of 50 take 50 + 8 + 50 = 108 and still fit a width of 108; the
    // third starts at 20 + 8 = 28, for a height of 48. A child wider than the row keeps its size,
    // so usedWidth can exceed maxWidth.
    const Case cases[] = {
        {"no children", {}, 100, {}, 0, 0},
        {"one child wider than the row", {{150, 20}}, 100, {{0, 0}}, 150, 20},
        {"unbounded width keeps one row", {{50, 20}, {30, 28}, {40, 10}}, kUnbounded, {{0, 0}, {58, 0}, {96, 0}}, 136,
            28},
        {"edge landing exactly on the width stays", {{50, 20}, {50, 20}, {50, 20}}, 108, {{0, 0}, {58, 0}, {0, 28}},
            108, 48},
        {"next row starts below the tallest", {{40, 10}, {40, 30}, {40, 12}}, 90, {{0, 0}, {48, 0}, {0, 38}}, 88, 50},
        {"wide child after a row wraps and stays alone", {{30, 10}, {200, 10}, {30, 10}}, 100,
            {{0, 0}, {0, 18}, {0, 36}}, 200, 46},
        {"zero spacing fits more", {{50, 10}, {50, 10}}, 100, {{0, 0}, {50, 0}}, 100, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case without spacing is picked by its name, so renaming it would give it 8, and 50 +
        // 8 + 50 no longer fits 100.
        const double spacing = std::string_view(c.name) == "zero spacing fits more" ? 0 : 8;
        const FlowLayout::Arrangement a = FlowLayout::arrange(c.sizes, c.maxWidth, spacing);
        EXPECT_EQ(a.positions, c.positions);
        EXPECT_DOUBLE_EQ(a.usedWidth, c.usedWidth);
        EXPECT_DOUBLE_EQ(a.totalHeight, c.totalHeight);
    }
}

TEST(FlowLayout, PlacesChildrenForTheGrantedWidthAndAnswersHeightForWidth)
{
    QWidget container;
    auto* layout = new FlowLayout(8, &container);
    std::vector<Chip*> chips;
    for (const int width : {50, 50, 50}) {
        chips.push_back(new Chip(QSize(width, 20)));
        layout->addWidget(chips.back());
    }
    // The ideal size is a single row: 3 × 50 + 2 × 8 = 166.
    EXPECT_EQ(layout->sizeHint(), QSize(166, 20));
    EXPECT_TRUE(layout->hasHeightForWidth());
    EXPECT_EQ(layout->heightForWidth(108), 48);
    EXPECT_EQ(layout->heightForWidth(166), 20);

    // The rows follow the width the layout is given, not the one its size was asked for.
    layout->setGeometry(QRect(10, 5, 108, 100));
    // Positions are relative to the corner of the given rectangle: the second chip is at 10 + 58 =
    // 68, the wrapped third one at 5 + 28 = 33.
    EXPECT_EQ(chips[0]->geometry(), QRect(10, 5, 50, 20));
    EXPECT_EQ(chips[1]->geometry(), QRect(68, 5, 50, 20));
    EXPECT_EQ(chips[2]->geometry(), QRect(10, 33, 50, 20));
    layout->setGeometry(QRect(0, 0, 400, 100));
    EXPECT_EQ(chips[2]->geometry(), QRect(116, 0, 50, 20));
}
