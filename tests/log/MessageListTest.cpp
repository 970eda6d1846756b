/*
 * Tests MessageList, which holds the message lines, a selected index and a pinned index (-1 when
 * nothing is pinned). While the list is unpinned, each added line becomes the selection, so the
 * view follows the newest line. Paging up pins the selection, and paging down onto the last line
 * releases it. Each page step in these cases is 6 lines, clamped to the first and last line.
 */
#include "log/MessageList.h"

#include <gtest/gtest.h>

using namespace orbix;

namespace {

// Each line's text holds the count before it is added, so line k reads "line k". Later checks name
// lines by that number.
void addLines(MessageList &list, int n)
{
    for (int i = 0; i < n; ++i)
        list.addMessage(QStringLiteral("line %1").arg(list.count()));
}

} // namespace

TEST(MessageList, FollowsNewLinesUntilPinnedByPageUp)
{
    MessageList list;
    addLines(list, 10);
    EXPECT_EQ(list.selectedIndex(), 9);

    list.pageUp(); // 9 -> 3, pinned
    EXPECT_EQ(list.selectedIndex(), 3);
    EXPECT_EQ(list.pinnedIndex(), 3);
    addLines(list, 2);
    EXPECT_EQ(list.selectedIndex(), 3) << "a pinned list does not follow new lines";

    list.pageUp(); // not below the first line
    EXPECT_EQ(list.selectedIndex(), 0);
    list.pageDown();
    // 0 + 6 = 6, then 6 + 6 = 12 is past the last index 11 and stops there. Landing on the last
    // line releases the pin.
    list.pageDown(); // 0 -> 6 -> 11 (the last line): follows again
    EXPECT_EQ(list.selectedIndex(), 11);
    EXPECT_EQ(list.pinnedIndex(), -1);
    addLines(list, 1);
    EXPECT_EQ(list.selectedIndex(), 12);
}

// After clearSelection, paging starts from the last line. With 10 lines, up gives 9 - 6 = 3 and
// pins it, while down stays on 9 and unpinned. With 4 lines, up clamps to 0. With 1 line, 0 is
// also the last line, so nothing is pinned. An empty list keeps -1 for both.
TEST(MessageList, PagingStartsFromTheLastLineWhenNothingIsSelected)
{
    struct Case {
        int lines;
        bool up;
        int selected;
        int pinned;
    };
    const Case cases[] = {
        {10, true, 3, 3}, {10, false, 9, -1}, {4, true, 0, 0}, {1, true, 0, -1}, {0, true, -1, -1},
    };
    for (const Case &c : cases) {
        MessageList list;
        addLines(list, c.lines);
        list.clearSelection();
        c.up ? list.pageUp() : list.pageDown();
        EXPECT_EQ(list.selectedIndex(), c.selected) << c.lines << (c.up ? " up" : " down");
        EXPECT_EQ(list.pinnedIndex(), c.pinned) << c.lines << (c.up ? " up" : " down");
    }
}

TEST(MessageList, SelectAndRemove)
{
    MessageList list;
    addLines(list, 5);
    list.selectLine(7); // outside: follow the newest line
    EXPECT_EQ(list.pinnedIndex(), -1);
    EXPECT_EQ(list.selectedIndex(), 4);

    list.removeMessage(); // the last line; the list keeps following
    EXPECT_EQ(list.count(), 4);
    EXPECT_EQ(list.lines().last(), QStringLiteral("line 3"));
    EXPECT_EQ(list.selectedIndex(), 3);

    list.selectLine(1);
    list.removeMessage(0); // the pinned line moves up with the lines after it
    EXPECT_EQ(list.pinnedIndex(), 0);
    EXPECT_EQ(list.selectedIndex(), 0);
    EXPECT_EQ(list.lines().at(0), QStringLiteral("line 1"));

    list.removeMessage(10); // outside: ignored
    EXPECT_EQ(list.count(), 3);

    // clear also drops the pin, so the next added line is followed and selected.
    list.clear();
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.pinnedIndex(), -1);
    list.addMessage(QStringLiteral("after clear"));
    EXPECT_EQ(list.selectedIndex(), 0);
}
