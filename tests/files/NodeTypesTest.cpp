/*
 * Checks the node type table and the free functions around it against fixed expectations. It
 * covers built-in names, OS file prefixes, OS families and the two per-type flags for a spread of
 * codes, then values set on a table overriding the built-ins. It also covers which types are
 * listed in the Node OS table with and without a beta build, and how version numbers are formatted
 * and compared. Each test builds its own NodeTypeTable, so a setName or setFlags call in one test
 * cannot reach another.
 */
#include "files/NodeTypes.h"

#include <gtest/gtest.h>

using namespace orbix;

TEST(NodeTypes, NamesPrefixesAndFamilies)
{
    // One row per node type code, holding everything the table and free functions are expected to
    // report for it.
    struct Row {
        int code;
        const char *name;
        const char *prefixWithExt;
        int family;
        bool ownOS;
        bool second;
    };
    // Codes 9 and 12 share the prefix and family of 0 and 7. Codes with no built-in entry (18, 21,
    // 200) read as unknown, take their own code as family and still report an own Node OS. An
    // empty prefix means no OS file for that type.
    const Row rows[] = {
        {0, "Titan", "oxti.bin", 0, true, true},
        {4, "Monochrome Lumen II", "oxlu.bin", 1, true, true},
        {6, "Cabin Climate Unit", "", 6, false, false},
        {7, "Lumen III", "ox7231.bin", 7, true, false},
        {8, "Hoist Controller", "", 8, false, false},
        {9, "Titan-04", "oxti.bin", 0, true, true},
        {12, "Lumen III Touch", "ox7231.bin", 7, true, false},
        {13, "Carver Panel (Front)", "ox[CF].bin", 13, true, false},
        {18, "(Unknown Node Type)", "", 18, true, false},
        {20, "Titan-LX2", "", 20, true, false},
        {21, "(Unknown Node Type)", "", 21, true, false},
        {22, "Titan LX 1.7", "ox7060x3.bin", 22, true, false},
        {200, "(Unknown Node Type)", "", 200, true, false},
    };
    const NodeTypeTable table;
    for (const Row &r : rows) {
        // Puts the code into any failure message, so a failing row can be told apart from the
        // others in the loop.
        SCOPED_TRACE(r.code);
        EXPECT_EQ(table.name(r.code), QString::fromLatin1(r.name));
        EXPECT_EQ(OSFilePrefix(r.code, true), QString::fromLatin1(r.prefixWithExt));
        EXPECT_EQ(OSFamily(r.code), r.family);
        EXPECT_EQ(table.hasOwnNodeOS(r.code), r.ownOS);
        EXPECT_EQ(table.secondFlag(r.code), r.second);
    }
    // Without the extension the prefix loses ".bin": code 7 gives "ox7231" rather than
    // "ox7231.bin".
    EXPECT_EQ(OSFilePrefix(7, false), "ox7231");
}

TEST(NodeTypes, StoreValuesOverrideBuiltIns)
{
    // Not const, since setName and setFlags change the table.
    NodeTypeTable table;
    table.setName(30, "Roof Module");
    table.setFlags(0, false, true); // second flag cannot stay on without an own Node OS
    // Naming code 30 is expected to raise the table's upper code to 30.
    EXPECT_EQ(table.upperCode(), 30);
    EXPECT_EQ(table.name(30), "Roof Module");
    // Code 25 lies below the new upper code but was never named, so it still reads as unknown.
    EXPECT_EQ(table.name(25), "(Unknown Node Type)");
    EXPECT_FALSE(table.hasOwnNodeOS(0));
    EXPECT_FALSE(table.secondFlag(0));
}

TEST(NodeTypes, ListedInNodeOSTable)
{
    NodeTypeTable table;
    struct Case {
        int code;
        bool beta;
        bool listed;
    };
    // Code 20 is listed only for a beta build, and code 6 is listed although it has no own Node
    // OS.
    const Case cases[] = {{0, false, true},  {4, false, false},  {9, true, false}, {12, false, false},
                          {18, true, false}, {20, false, false}, {20, true, true}, {21, true, false},
                          {22, false, true}, {6, false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " beta " << c.beta);
        EXPECT_EQ(table.listedInNodeOSTable(c.code, c.beta), c.listed);
    }
    // Once named, code 21 is expected to be listed for a beta build only.
    table.setName(21, "Titan-LX3");
    EXPECT_FALSE(table.listedInNodeOSTable(21, false));
    EXPECT_TRUE(table.listedInNodeOSTable(21, true));
    EXPECT_TRUE(IsBetaBuild("Release Candidate BETA C"));
    EXPECT_FALSE(IsBetaBuild("Release"));
}

TEST(NodeTypes, VersionTexts)
{
    // The minor number is padded to two digits. A third argument of 0 or none adds nothing, 255
    // adds the unreleased note, and other values add "Beta" with three digits after two spaces.
    EXPECT_EQ(VersionText(2, 5, 0), "2.05");
    EXPECT_EQ(VersionText(6, 2), "6.02");
    EXPECT_EQ(VersionText(2, 5, 255), "2.05  (*unreleased development version*)");
    EXPECT_EQ(VersionText(2, 5, 7), "2.05  (Beta 007)");
    EXPECT_EQ(VersionText(3, 10, 4), "3.10  (Beta 004)");
    // The high byte is the major and the low byte the minor: 263 is 0x0107, giving "1.7".
    EXPECT_EQ(ShortVersionText(0x0A05), "10.5");
    EXPECT_EQ(ShortVersionText(263), "1.7");
}

TEST(NodeTypes, VersionComparisons)
{
    // The major number decides first: 3.0 is at least 2.9 although 0 is below 9. The six-argument
    // form adds a third part, so 2.1.3 falls short of 2.1.4.
    EXPECT_TRUE(VersionAtLeast(2, 0, 2, 0));
    EXPECT_TRUE(VersionAtLeast(3, 0, 2, 9));
    EXPECT_FALSE(VersionAtLeast(1, 9, 2, 0));
    EXPECT_FALSE(VersionAtLeast(2, 0, 2, 1));
    EXPECT_TRUE(VersionAtLeast(2, 1, 0, 2, 0, 9));
    EXPECT_FALSE(VersionAtLeast(2, 1, 3, 2, 1, 4));
    EXPECT_TRUE(VersionAtLeast(2, 1, 4, 2, 1, 4));
}
