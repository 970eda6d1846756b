// Scenario files: what orbix-sim reads, and the refusals of what it cannot read.
#include "orbixsim/Scenario.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace orbix::sim;

namespace {

TEST(SimScenario, BuiltinsSurviveAJsonRoundTrip)
{
    for (const QString &name : builtinScenarioNames()) {
        SCOPED_TRACE(name.toStdString());
        const Scenario s = *builtinScenario(name);
        const QByteArray json = QJsonDocument(scenarioToJson(s)).toJson();
        QString error;
        const auto back = scenarioFromJson(json, &error);
        ASSERT_TRUE(back.has_value()) << error.toStdString();
        EXPECT_EQ(scenarioToJson(*back), scenarioToJson(s));
    }
}

TEST(SimScenario, ReadsAWrittenScenario)
{
    const QByteArray json = R"({
        "name": "cab",
        "transceiver": {"mode": "present", "maxBaudCode": 1, "date": [1, 2, 9]},
        "nodes": [{"number": 5, "type": 7, "live": false, "os": "4.03.2", "quillonVersion": "1.7",
                   "safeMode": "0x3", "refusedRegions": ["0.0"]}],
        "faults": [{"replyByte": 150, "frame": 2, "action": "nak", "count": 3},
                   {"command": 243, "sub": 1, "action": "refuse", "data": "0x6000"}]
    })";
    QString error;
    const auto s = scenarioFromJson(json, &error);
    ASSERT_TRUE(s.has_value()) << error.toStdString();
    EXPECT_EQ(s->transceiver.maxBaudCode, 1);
    EXPECT_EQ(s->transceiver.year, 9);
    ASSERT_EQ(s->nodes.size(), 1u);
    EXPECT_EQ(s->nodes[0].osMinor, 3);
    EXPECT_EQ(s->nodes[0].osBeta, 2);
    EXPECT_EQ(s->nodes[0].quillonVersion, 0x0107);
    EXPECT_EQ(s->nodes[0].safeMode, 3);
    ASSERT_EQ(s->faults.size(), 2u);
    EXPECT_EQ(s->faults[0].action, FaultAction::Nak);
    EXPECT_EQ(s->faults[1].data, 0x6000);
}

TEST(SimScenario, RefusesWhatItCannotRead)
{
    struct Row {
        const char *json;
        const char *words;
    };
    const Row rows[] = {
        {"[1, 2]", "a JSON object is expected"},
        {"{\"nodes\": [{\"number\": 1}]}", "nodes[0]: \"number\" and \"type\" are required"},
        {"{\"nodes\": [{\"number\": 1, \"type\": 0, \"colour\": 3}]}", "nodes[0]: unknown key \"colour\""},
        {"{\"nodes\": [{\"number\": 200, \"type\": 0}]}", "nodes[0].number: 200 is outside 1..127"},
        {"{\"nodes\": [{\"number\": 1, \"type\": 0, \"os\": \"six\"}]}", "nodes[0].os: a version such as"},
        {"{\"transceiver\": {\"mode\": \"sleepy\"}}", "transceiver.mode: \"sleepy\" is not one of"},
        {"{\"faults\": [{\"message\": 901, \"command\": 240, \"action\": \"drop\"}]}", "faults[0]: exactly one of"},
        {"{\"faults\": [{\"replyByte\": 145, \"action\": \"nak\"}]}", "faults[0]: \"nak\" applies to replyByte 150"},
        {"{\"replyDelay\": -1}", "replyDelay: seconds between 0 and 3600"},
        {"{\"name\": ", "not valid JSON"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.json);
        QString error;
        EXPECT_FALSE(scenarioFromJson(r.json, &error).has_value());
        EXPECT_TRUE(error.contains(QLatin1String(r.words))) << error.toStdString();
    }
}

} // namespace
