// Scenario files: what orbix-sim reads, and the refusals of what it cannot read.
#include "orbixsim/Scenario.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orbix::sim;

namespace {

// Each built-in scenario is written to JSON, read back and written again. The test compares the
// two written objects rather than the Scenario values, so a field the writer drops or the reader
// misreads shows up as a JSON difference without needing an equality operator on Scenario.
TEST(SimScenario, BuiltinsSurviveAJsonRoundTrip)
{
    for (const QString &name : builtinScenarioNames()) {
        SCOPED_TRACE(name.toStdString());
        // Dereferencing without a check relies on builtinScenario giving a value for every name
        // that builtinScenarioNames lists.
        const Scenario s = *builtinScenario(name);
        const QByteArray json = QJsonDocument(scenarioToJson(s)).toJson();
        QString error;
        const auto back = scenarioFromJson(json, &error);
        // The reader's error text goes into the failure message, so a failed round trip names the
        // key that broke it.
        ASSERT_TRUE(back.has_value()) << error.toStdString();
        EXPECT_EQ(scenarioToJson(*back), scenarioToJson(s));
    }
}

TEST(SimScenario, ReadsAWrittenScenario)
{
    // Several values use text forms that the reader converts. "4.03.2" splits into the major,
    // minor and beta parts of the OS version. "1.7" becomes 0x0107, with the major part in the
    // high byte. The hex text "0x3" is read as safeMode 3, and "0x6000" as the fault's data.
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
    // The year comes from the third element of the date array.
    EXPECT_EQ(s->transceiver.year, 9);
    ASSERT_EQ(s->nodes.size(), 1u);
    EXPECT_EQ(s->nodes[0].osMinor, 3);
    EXPECT_EQ(s->nodes[0].osBeta, 2);
    EXPECT_EQ(s->nodes[0].quillonVersion, 0x0107);
    EXPECT_EQ(s->nodes[0].safeMode, 3);
    // The two faults use different triggers, replyByte with frame and command with sub, because
    // the reader requires exactly one trigger per fault.
    ASSERT_EQ(s->faults.size(), 2u);
    EXPECT_EQ(s->faults[0].action, FaultAction::Nak);
    EXPECT_EQ(s->faults[1].data, 0x6000);
}

// Each row pairs a refused document with a phrase its error must contain. Matching on containment
// lets a message add detail after the phrase, while still fixing the path prefix, such as
// nodes[0].number, that tells a user where the fault is.
TEST(SimScenario, RefusesWhatItCannotRead)
{
    struct Row {
        const char *json;
        const char *words;
    };
    // The "Serial-Transceiver" row shows that farSide names are matched case by case. The last row
    // is cut-off JSON, which fails at parsing before any key is checked.
    const Row rows[] = {
        {"[1, 2]", "a JSON object is expected"},
        {"{\"nodes\": [{\"number\": 1}]}", "nodes[0]: \"number\" and \"type\" are required"},
        {"{\"nodes\": [{\"number\": 1, \"type\": 0, \"colour\": 3}]}", "nodes[0]: unknown key \"colour\""},
        {"{\"nodes\": [{\"number\": 200, \"type\": 0}]}", "nodes[0].number: 200 is outside 1..127"},
        {"{\"nodes\": [{\"number\": 1, \"type\": 0, \"os\": \"six\"}]}", "nodes[0].os: a version such as"},
        {"{\"transceiver\": {\"mode\": \"sleepy\"}}", "transceiver.mode: \"sleepy\" is not one of"},
        {"{\"farSide\": \"satellite\"}", "farSide: \"satellite\" is not one of serial-transceiver, modem, usb-lumen3"},
        {"{\"farSide\": \"Serial-Transceiver\"}",
         "farSide: \"Serial-Transceiver\" is not one of serial-transceiver, modem, usb-lumen3"},
        {"{\"modem\": {\"module\": \"asleep\"}}", "modem.module: \"asleep\" is not one of present, absent"},
        {"{\"modem\": {\"numbers\": [{\"result\": \"BUSY\"}]}}", "modem.numbers[0]: \"number\" is required"},
        {"{\"modem\": {\"lineRate\": 20}}", "modem.lineRate: 20 is outside 300..115200"},
        {"{\"faults\": [{\"message\": 901, \"command\": 240, \"action\": \"drop\"}]}", "faults[0]: exactly one of"},
        {"{\"faults\": [{\"replyByte\": 145, \"action\": \"nak\"}]}", "faults[0]: \"nak\" applies to replyByte 150"},
        {"{\"replyDelay\": -1}", "replyDelay: seconds between 0 and 3600"},
        {"{\"name\": 7}", "name: a text is expected"},
        {"{\"nodes\": {}}", "nodes: an array is expected"},
        {"{\"nodes\": [{\"number\": 1, \"type\": 0, \"refusedParameters\": 3}]}",
         "nodes[0].refusedParameters: an array is expected"},
        {"{\"nodes\": [{\"number\": 1, \"type\": 0, \"refusedRegions\": [1]}]}",
         "nodes[0].refusedRegions: texts such as"},
        {"{\"faults\": [{\"action\": \"drop\"}]}", "faults[0]: exactly one of replyByte, message, command, handshake"},
        {"{\"faults\": [{\"handshake\": 144}]}", "faults[0]: \"action\" is required"},
        {"{\"transceiver\": {\"date\": [1, 2]}}", "transceiver.date: [month, day, year byte] is expected"},
        {"{\"name\": ", "not valid JSON"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.json);
        QString error;
        // Both checks run for every row, because a refusal alone would still pass if the row
        // failed for some reason other than the one named.
        EXPECT_FALSE(scenarioFromJson(r.json, &error).has_value());
        EXPECT_TRUE(error.contains(QLatin1String(r.words))) << error.toStdString();
    }
}

// Every kind of key, given a value other than its default in the form the writer uses: what is
// read is written back the same, and what is left at its default or does not apply is left out.
TEST(SimScenario, WritesWhatItRead)
{
    // Values are given in the writer's own forms, for example data 24576 and safeMode 3 as
    // numbers, even though the reader also accepts hex text. The printed output is compared
    // against this literal, so a value in any other form would not match.
    const QByteArray json = R"({
        "name": "every kind", "description": "one of each", "replyDelay": 0.01, "endQuietSeconds": 2,
        "silentUntilDownloadEnds": true, "farSide": "serial-transceiver",
        "transceiver": {"mode": "refuses", "maxBaudCode": 1, "version": "3.4", "date": [12, 31, 99],
                        "confirmAtNewSpeed": false, "keepsSpeedUntilRecycled": true},
        "usb": {"node": 9, "restartSeconds": 3, "recreateDevice": true, "latency": 0.002,
                "identifySilent": "after-jump", "refuseNetworkAccess": true, "refuseBlock": 4, "refuseTimes": 2,
                "splitReplySeconds": 0.6, "lateBlock": 1, "lateSeconds": 3.5},
        "nodes": [{"number": 9, "type": 7, "live": false, "osValid": false, "os": "4.03.2",
                   "hardwareRevision": 512, "quillonVersion": "3.2", "regionCompatible": false,
                   "protocolRevision": 0, "safeMode": 3, "maxBaudCode": 3, "oldBaudReply": true,
                   "replies12345": true, "nodeTypeReplyZero": true, "supportsClock": false,
                   "supportsStartupSets": false, "supportsParameters": false, "startupSetCount": 8,
                   "startupAddress": 100, "confirmsInvalidate": false, "refusesInvalidate": true,
                   "refusesMount": true, "refusedParameters": [2, 6], "refusedRegions": ["0.0", "0x8000"],
                   "bootDelay": 0.5, "regionBusySeconds": 1.5, "finalBusySeconds": 0, "readyRepeats": 3,
                   "numberAfterDownload": 12}],
        "faults": [{"node": 99, "command": 243, "sub": 1, "action": "refuse", "data": 24576, "count": -1, "skip": 2},
                   {"replyByte": 145, "frame": 7, "action": "busy", "seconds": 2.5, "count": 1, "skip": 0},
                   {"handshake": 165, "action": "drop", "count": 1, "skip": 0}]
    })";
    QString error;
    const auto s = scenarioFromJson(json, &error);
    ASSERT_TRUE(s.has_value()) << error.toStdString();
    // These spot checks confirm that the text lands in the named fields, which the text comparison
    // below cannot show by itself.
    EXPECT_EQ(s->nodes[0].quillonVersion, 0x0302);
    EXPECT_EQ(s->nodes[0].osMajor, 4);
    EXPECT_EQ(s->transceiver.mode, TransceiverMode::RefusesPassthrough);
    EXPECT_EQ(s->faults[1].frame, 7);
    EXPECT_EQ(s->usb.identifySilent, IdentifySilence::AfterJump);
    EXPECT_EQ(s->usb.refuseBlock, 4);
    const QJsonObject expected = QJsonDocument::fromJson(json).object();
    // QJsonObject keeps its keys sorted, so both sides print in the same key order whatever order
    // the literal uses. A key the writer leaves out shows up as a missing line, and comparing
    // std::string values makes gtest print both texts on failure.
    EXPECT_EQ(QJsonDocument(scenarioToJson(*s)).toJson().toStdString(), QJsonDocument(expected).toJson().toStdString());
}

// `farSide` picks what the program's port reaches. A scenario file names it, or gets the Serial
// Transceiver; a value the simulator does not model refuses the file, naming the ones it does;
// a written scenario names it, so a printed scenario read back keeps it.
TEST(SimScenario, FarSideIsReadCheckedAndWritten)
{
    // The files go in a temporary folder that is removed with dir, so scenarioByNameOrFile is
    // exercised through real files rather than through built-in names.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // fileWith returns the path even if the write failed. The EXPECT records that failure, and the
    // load that follows then fails as well.
    auto fileWith = [&](const char *name, const QByteArray &json) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(json) == json.size());
        return path;
    };
    struct Row {
        const char *file;
        QByteArray json;
    };
    const Row accepted[] = {
        {"named.json", R"({"farSide": "serial-transceiver", "transceiver": {"mode": "absent"},
                           "nodes": [{"number": 5, "type": 7}]})"},
        {"left-out.json", R"({"transceiver": {"mode": "absent"}, "nodes": [{"number": 5, "type": 7}]})"},
    };
    for (const Row &r : accepted) {
        SCOPED_TRACE(r.file);
        // unreadable starts true so the test can see that the call clears it for a readable file.
        bool unreadable = true;
        QString error;
        const auto s = scenarioByNameOrFile(fileWith(r.file, r.json), &unreadable, &error);
        ASSERT_TRUE(s.has_value()) << error.toStdString();
        EXPECT_FALSE(unreadable);
        EXPECT_EQ(s->farSide, FarSide::SerialTransceiver);
        EXPECT_EQ(s->transceiver.mode, TransceiverMode::Absent);

        // Even the file that left farSide out is written with it, so a printed scenario that is
        // read back keeps its far side.
        const QJsonObject written = scenarioToJson(*s);
        EXPECT_EQ(written.value(QStringLiteral("farSide")).toString(), QStringLiteral("serial-transceiver"));
        const auto back = scenarioFromJson(QJsonDocument(written).toJson(), &error);
        ASSERT_TRUE(back.has_value()) << error.toStdString();
        EXPECT_EQ(back->farSide, FarSide::SerialTransceiver);
        EXPECT_EQ(farSideName(back->farSide), QStringLiteral("serial-transceiver"));
        EXPECT_EQ(scenarioToJson(*back), written);
    }

    // This file is valid JSON but names a far side that is not modelled, so unreadable must be
    // cleared and the error must be exactly the reader's message. Plain "usb" is refused, and only
    // "usb-lumen3" is listed.
    bool unreadable = true;
    QString error;
    EXPECT_FALSE(scenarioByNameOrFile(fileWith("usb.json", R"({"farSide": "usb", "nodes": []})"), &unreadable, &error)
                     .has_value());
    EXPECT_FALSE(unreadable);
    EXPECT_EQ(error.toStdString(), "farSide: \"usb\" is not one of serial-transceiver, modem, usb-lumen3");
}

// sim/README.md shows the key tables that `orbix-sim --keys` prints.
TEST(SimScenario, ReadmeTablesAreTheDeclaredKeys)
{
    // ORBIX_SIM_SOURCE_DIR is a build-time define, so the test reads the README in the source tree
    // itself.
    QFile readme(QStringLiteral(ORBIX_SIM_SOURCE_DIR "/README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(readme.readAll());
    // The begin marker includes its newline, so the extracted text starts on the line after it.
    // The end marker has none, so the last newline of the tables belongs to the extracted text.
    const QString begin = QStringLiteral("<!-- scenario keys: begin -->\n");
    const QString end = QStringLiteral("<!-- scenario keys: end -->");
    const qsizetype from = text.indexOf(begin), to = text.indexOf(end);
    ASSERT_GE(from, 0);
    ASSERT_GT(to, from);
    // The length is the gap between the end of the begin marker and the start of the end marker.
    // For example, with from 100, a marker of 30 characters and to 500, the call is mid(130, 370).
    EXPECT_EQ(text.mid(from + begin.size(), to - from - begin.size()).toStdString(), scenarioKeyTables().toStdString())
        << "paste the output of `orbix-sim --keys` between the markers in sim/README.md";
}

// The simulator reads the wire with its own code: borrowing the program's encoder or baud table
// would let a fault there pass as agreed by both ends.
TEST(SimScenario, SimulatorKeepsItsOwnWireCode)
{
    // Counting the files guards against a wrong folder. A missing folder gives an empty list, and
    // the loop would then pass without checking anything.
    int files = 0;
    for (const QString &folder : {QStringLiteral("orbixsim"), QStringLiteral("app")}) {
        const QDir dir(QStringLiteral(ORBIX_SIM_SOURCE_DIR "/") + folder);
        for (const QFileInfo &info : dir.entryInfoList({QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files)) {
            QFile file(info.filePath());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
            ++files;
            for (const QByteArray &line : file.readAll().split('\n')) {
                if (line.startsWith("#include")) {
                    // Only quoted includes with a comms/ or settings/ path are refused, so the
                    // simulator cannot pull in the program's wire encoding. Angle-bracket includes
                    // and indented include lines are not matched.
                    EXPECT_FALSE(line.contains("\"comms/") || line.contains("\"settings/"))
                        << info.fileName().toStdString() << ": " << line.toStdString();
                }
            }
        }
    }
    // The exact count of files is not fixed, only a floor, so adding source files does not break
    // the test.
    EXPECT_GT(files, 10);
}

} // namespace
