/*
 * Checks, for each pairing of a node's reported type with a Design's node type, that the
 * session-level CheckNodeType and the plain AcceptsDesignFor give the same verdict. Each row also
 * fixes whether a note reaches the message sink. No row may write to the log or raise a prompt
 * box, so a refusal is reported and never asked about.
 */
#include "engine/CompatibilityChecks.h"

#include "EngineFixture.h"

using namespace orbix;
using namespace orbix::test;

namespace {

// One table row. reported is what the node says it is and goes into status.NodeType; design is the
// Design file's node type. accepted is the verdict both checks must return.
struct NodeTypeCase {
    const char *name;
    int reported = 0;
    int design = 0;
    bool accepted = false;
    const char *note = nullptr; // the message shown on the way, or nullptr
};

// Lets GoogleTest print a failing parameter by its row name instead of dumping the struct's bytes.
void PrintTo(const NodeTypeCase &c, std::ostream *os)
{
    *os << c.name;
}

// clang-format off
const NodeTypeCase NodeTypeCases[] = {
    {.name = "SameType", .reported = 7, .design = 7, .accepted = true},
    {.name = "Titan04RunsTitan", .reported = 9, .design = 0, .accepted = true},
    {.name = "Titan04RefusesTitan05WithNote", .reported = 9, .design = 19, .accepted = false,
     .note = "Note: This Design file requires a Titan-05 node."},
    {.name = "Titan04OwnType", .reported = 9, .design = 9, .accepted = true},
    {.name = "Titan05RunsTitan", .reported = 19, .design = 0, .accepted = true},
    {.name = "Titan05RunsTitan04", .reported = 19, .design = 9, .accepted = true},
    {.name = "TitanRefusesTitan04WithNote", .reported = 0, .design = 9, .accepted = false,
     .note = "Note: This Design file requires a Titan-04 node."},
    {.name = "TitanRefusesTitan05WithNote", .reported = 0, .design = 19, .accepted = false,
     .note = "Note: This Design file requires a Titan-05 node."},
    {.name = "Block24CanRunsBlock24", .reported = 17, .design = 10, .accepted = true},
    {.name = "Block24RefusesBlock24Can", .reported = 10, .design = 17, .accepted = false},
    {.name = "Type21RunsBlock24", .reported = 21, .design = 10, .accepted = true},
    {.name = "Type21RunsBlock24Can", .reported = 21, .design = 17, .accepted = true},
    {.name = "TitanLX2RunsTitanLX", .reported = 20, .design = 16, .accepted = true},
    {.name = "TitanLX17RunsTitanLX", .reported = 22, .design = 16, .accepted = true},
    {.name = "TitanLXRefusesTitanLX17", .reported = 16, .design = 22, .accepted = false},
    {.name = "TitanLX2RefusesTitanLX17", .reported = 20, .design = 22, .accepted = false},
    {.name = "SharedOSIsNotSharedDesign", .reported = 4, .design = 1, .accepted = false},
    {.name = "LumenIIITouchRefusesLumenIII", .reported = 12, .design = 7, .accepted = false},
    {.name = "Titan05RefusesBlock24", .reported = 19, .design = 10, .accepted = false},
    {.name = "UndeterminedTypeRefused", .reported = 254, .design = 7, .accepted = false},
};
// clang-format on

class NodeTypeCheck : public EngineFixture, public ::testing::WithParamInterface<NodeTypeCase> {};

// Both entry points are checked on the same pair, so the session path and the pure table cannot
// drift apart. Both types are narrowed to uint8_t as the file and status fields hold them; the
// largest value in the table, 254, fits unchanged.
TEST_P(NodeTypeCheck, AcceptsOwnTypeAndListedPredecessors)
{
    const NodeTypeCase &c = GetParam();
    file.nodeType = std::uint8_t(c.design);
    status.NodeType = std::uint8_t(c.reported);
    DownloadSession &s = startSession();

    EXPECT_EQ(CheckNodeType(s, status), c.accepted);
    EXPECT_EQ(AcceptsDesignFor(c.reported, c.design), c.accepted);
    // A refusal may or may not carry a note. For example, reported 9 against design 19 must emit
    // exactly that one note line, while reported 10 against design 17 refuses silently and leaves
    // the list empty.
    EXPECT_EQ(sink.messages, c.note ? QStringList{QString::fromUtf8(c.note)} : QStringList{});
    // Whatever the verdict, neither check may log or prompt.
    EXPECT_TRUE(sink.log.isEmpty());
    EXPECT_TRUE(prompts.boxes.empty());
}

// One test per row, suffixed by CaseName() from the row's name.
INSTANTIATE_TEST_SUITE_P(Table, NodeTypeCheck, ::testing::ValuesIn(NodeTypeCases), CaseName());

} // namespace
