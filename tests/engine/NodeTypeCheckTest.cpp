#include "engine/CompatibilityChecks.h"

#include "EngineFixture.h"

using namespace orbix;
using namespace orbix::test;

namespace {

struct NodeTypeCase {
    const char *name;
    int reported;
    int design;
    bool accepted;
    const char *note; // the message shown on the way, or nullptr
};

void PrintTo(const NodeTypeCase &c, std::ostream *os)
{
    *os << c.name;
}

const NodeTypeCase NodeTypeCases[] = {
    {"SameType", 7, 7, true, nullptr},
    {"Titan04RunsTitan", 9, 0, true, nullptr},
    {"Titan04RefusesTitan05WithNote", 9, 19, false, "Note: This Design file requires a Titan-05 node."},
    {"Titan04OwnType", 9, 9, true, nullptr},
    {"Titan05RunsTitan", 19, 0, true, nullptr},
    {"Titan05RunsTitan04", 19, 9, true, nullptr},
    {"TitanRefusesTitan04WithNote", 0, 9, false, "Note: This Design file requires a Titan-04 node."},
    {"TitanRefusesTitan05WithNote", 0, 19, false, "Note: This Design file requires a Titan-05 node."},
    {"Block24CanRunsBlock24", 17, 10, true, nullptr},
    {"Block24RefusesBlock24Can", 10, 17, false, nullptr},
    {"Type21RunsBlock24", 21, 10, true, nullptr},
    {"Type21RunsBlock24Can", 21, 17, true, nullptr},
    {"TitanLX2RunsTitanLX", 20, 16, true, nullptr},
    {"TitanLX17RunsTitanLX", 22, 16, true, nullptr},
    {"TitanLXRefusesTitanLX17", 16, 22, false, nullptr},
    {"TitanLX2RefusesTitanLX17", 20, 22, false, nullptr},
    {"SharedOSIsNotSharedDesign", 4, 1, false, nullptr},
    {"LumenIIITouchRefusesLumenIII", 12, 7, false, nullptr},
    {"Titan05RefusesBlock24", 19, 10, false, nullptr},
    {"UndeterminedTypeRefused", 254, 7, false, nullptr},
};

class NodeTypeCheck : public EngineFixture, public ::testing::WithParamInterface<NodeTypeCase> {};

TEST_P(NodeTypeCheck, AcceptsOwnTypeAndListedPredecessors)
{
    const NodeTypeCase &c = GetParam();
    file.nodeType = std::uint8_t(c.design);
    status.NodeType = std::uint8_t(c.reported);
    DownloadSession &s = startSession();

    EXPECT_EQ(CheckNodeType(s, status), c.accepted);
    EXPECT_EQ(AcceptsDesignFor(c.reported, c.design), c.accepted);
    EXPECT_EQ(sink.messages, c.note ? QStringList{QString::fromUtf8(c.note)} : QStringList{});
    EXPECT_TRUE(sink.log.isEmpty());
    EXPECT_TRUE(prompts.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, NodeTypeCheck, ::testing::ValuesIn(NodeTypeCases), CaseName());

} // namespace
