/*
 * These are table-driven tests of CheckBootloaderRisk. Each row sets the file's kind, node type
 * and version, the baud setting, and the node type and Quillon version the node reports, then
 * queues any prompt answer before EngineFixture starts a session. The result tells whether the
 * download goes on. The rows also check the boxes shown, the baud code held by the session and by
 * the settings, and the log and message lines the sink collected. Two prompts appear in the table:
 * a warning for some Lumen III bootloader files and node versions, which always stops, and a
 * question about 9600 baud for a Lumen node at 0x0200, which can switch to 57600.
 */
#include "engine/CompatibilityChecks.h"

#include "EngineFixture.h"
#include "files/NodeTypes.h"

#include <optional>

using namespace orbix;
using namespace orbix::test;

namespace {

// The box offers only Ok, so both rows that show it end with result false and the patch log line.
const ExpectedBox PatchBox{
    "Based on the version of the Bootloader file you are downloading, as well as the version of Bootloader running on "
    "the Node, Downloader has identified a risk that the download might fail.  There is a 'patch' file available to "
    "protect against this risk.\n\nPlease program the Node with the file \"Lumen III Bootloader PATCH.bin\" before "
    "attempting to update the bootloader.",
    "ORBIX Downloader", PromptButtons::Ok, PromptIcon::Exclamation, 1};

// Yes moves baud code 1 to 2, No keeps 1, and Cancel keeps 1 and stops. The text's 9600 and 57600
// go with codes 1 and 2 in these rows.
const ExpectedBox SlowBaudBox{
    "The Node you are downloading is known to have problems downloading at the baud rate you have chosen (9600).  "
    "Would you like to automatically switch to a baud rate of 57600?\n\n"
    "Click 'Yes' to switch to 57600 baud and continue downloading (recommended).\n"
    "Click 'No' to attempt the download at 9600 baud.\n"
    "Click 'Cancel' to cancel the download.  The Node will be left invalidated.",
    "ORBIX Downloader", PromptButtons::YesNoCancel, PromptIcon::Information, 1};

// This log line is expected only in the two rows that show PatchBox.
const char *const PatchLog = "Note: Bootloader versions pose risk of corrupting node bootloader; cancelling download.";

// Each row is one call to CheckBootloaderRisk; the fields left at their defaults mean no file
// version, no box, no answer and no expected output.
struct RiskCase {
    const char *name;
    int nodeType = 0;
    // The node reports this value. Lumen III nodes at 0x0106 or 0x0100 stop with file 1.6 or 1.5,
    // while a node at 0x0107 goes on.
    int quillonVersion = 0;
    int fileKind = 0;
    int fileMajor = 0, fileMinor = 0; // the bootloader file's version
    // Code -1 appears only in Lumen20Fastest, which shows no box and keeps -1.
    int baudCode = 0;                 // selected, and the user's setting
    const ExpectedBox *box = nullptr; // nullptr: no box
    // Only rows that expect a box queue an answer; the others queue nothing.
    std::optional<PromptAnswer> answer = {};
    bool result = false;
    // The baud code must match this both in the session and in the settings after the check.
    int baudCodeAfter = 0; // selected, and the user's setting
    QStringList log = {};
    QStringList messages = {};
};

void PrintTo(const RiskCase &c, std::ostream *os)
{
    *os << c.name;
}

// clang-format off
const RiskCase RiskCases[] = {
    {.name = "LumenIII16With16Stopped", .nodeType = NodeTypeLumenIII, .quillonVersion = 0x0106,
     .fileKind = KindBootloader, .fileMajor = 1, .fileMinor = 6, .baudCode = 2, .box = &PatchBox,
     .answer = PromptAnswer::Ok, .result = false, .baudCodeAfter = 2, .log = {PatchLog}},
    {.name = "LumenIII10With15Stopped", .nodeType = NodeTypeLumenIII, .quillonVersion = 0x0100,
     .fileKind = KindBootloader, .fileMajor = 1, .fileMinor = 5, .baudCode = 2, .box = &PatchBox,
     .answer = PromptAnswer::Ok, .result = false, .baudCodeAfter = 2, .log = {PatchLog}},
    {.name = "LumenIIINode17GoesOn", .nodeType = NodeTypeLumenIII, .quillonVersion = 0x0107,
     .fileKind = KindBootloader, .fileMajor = 1, .fileMinor = 6, .baudCode = 2, .result = true, .baudCodeAfter = 2},
    {.name = "LumenIIIFile17GoesOn", .nodeType = NodeTypeLumenIII, .quillonVersion = 0x0106,
     .fileKind = KindBootloader, .fileMajor = 1, .fileMinor = 7, .baudCode = 2, .result = true, .baudCodeAfter = 2},
    {.name = "LumenIIIDesignGoesOn", .nodeType = NodeTypeLumenIII, .quillonVersion = 0x0106, .fileKind = KindDesign,
     .fileMajor = 1, .fileMinor = 6, .baudCode = 2, .result = true, .baudCodeAfter = 2},
    {.name = "LumenIIITouchGoesOn", .nodeType = 12, .quillonVersion = 0x0106, .fileKind = KindBootloader,
     .fileMajor = 1, .fileMinor = 6, .baudCode = 2, .result = true, .baudCodeAfter = 2},
    {.name = "Lumen20At9600SwitchTo57600", .nodeType = NodeTypeLumen, .quillonVersion = 0x0200, .fileKind = KindDesign,
     .baudCode = 1, .box = &SlowBaudBox, .answer = PromptAnswer::Yes, .result = true, .baudCodeAfter = 2,
     .log = {"Lumen version 2 bootloader detected; User has chosen to change baud rate to 57600."},
     .messages = {"Changing baud rate setting to 57600..."}},
    {.name = "Lumen20At9600Stay", .nodeType = NodeTypeLumen, .quillonVersion = 0x0200, .fileKind = KindDesign,
     .baudCode = 1, .box = &SlowBaudBox, .answer = PromptAnswer::No, .result = true, .baudCodeAfter = 1,
     .log = {"Lumen version 2 bootloader detected; User has chosen to continue at a baud rate of 9600."}},
    {.name = "Lumen20At9600Cancel", .nodeType = NodeTypeLumen, .quillonVersion = 0x0200, .fileKind = KindDesign,
     .baudCode = 1, .box = &SlowBaudBox, .answer = PromptAnswer::Cancel, .result = false, .baudCodeAfter = 1,
     .log = {"Lumen version 2 bootloader detected; User has chosen to cancel the download."},
     .messages = {"Download has been cancelled by the User due to a baud rate discrepency."}},
    {.name = "Lumen20At9600BootloaderFile", .nodeType = NodeTypeLumen, .quillonVersion = 0x0200,
     .fileKind = KindBootloader, .fileMajor = 2, .fileMinor = 1, .baudCode = 1, .box = &SlowBaudBox,
     .answer = PromptAnswer::No, .result = true, .baudCodeAfter = 1,
     .log = {"Lumen version 2 bootloader detected; User has chosen to continue at a baud rate of 9600."}},
    {.name = "Lumen20At57600", .nodeType = NodeTypeLumen, .quillonVersion = 0x0200, .fileKind = KindDesign,
     .baudCode = 2, .result = true, .baudCodeAfter = 2},
    {.name = "Lumen20Fastest", .nodeType = NodeTypeLumen, .quillonVersion = 0x0200, .fileKind = KindDesign,
     .baudCode = -1, .result = true, .baudCodeAfter = -1},
    {.name = "Lumen21At9600", .nodeType = NodeTypeLumen, .quillonVersion = 0x0201, .fileKind = KindDesign,
     .baudCode = 1, .result = true, .baudCodeAfter = 1},
    {.name = "MonochromeLumenII20At9600", .nodeType = 4, .quillonVersion = 0x0200, .fileKind = KindDesign,
     .baudCode = 1, .result = true, .baudCodeAfter = 1},
};
// clang-format on

class BootloaderRisk : public EngineFixture, public ::testing::WithParamInterface<RiskCase> {};

TEST_P(BootloaderRisk, StopsOrAsks)
{
    const RiskCase &c = GetParam();
    // The table's values are narrowed to the byte and 16-bit fields of the file and the status.
    // Every value in the table fits.
    file.kind = c.fileKind;
    file.nodeType = std::uint8_t(c.nodeType);
    file.fileVersionMajor = std::uint8_t(c.fileMajor);
    file.fileVersionMinor = std::uint8_t(c.fileMinor);
    settings.baudRateOption = c.baudCode;
    status.NodeType = std::uint8_t(c.nodeType);
    status.QuillonVersion = std::int16_t(c.quillonVersion);
    // The answer is queued before the session starts, so the check's box finds it waiting.
    if (c.answer)
        prompts.answer(*c.answer);
    DownloadSession &s = startSession();

    EXPECT_EQ(CheckBootloaderRisk(s, status), c.result);
    // The row is cut short if the number of boxes is wrong, so an unexpected box is never indexed.
    ASSERT_EQ(prompts.boxes.size(), c.box ? 1u : 0u);
    if (c.box)
        ExpectBox(prompts.boxes[0], *c.box);
    // A Yes answer must change both the session's selected code and the stored setting; No and
    // Cancel change neither.
    EXPECT_EQ(s.selectedBaudCode(), c.baudCodeAfter);
    EXPECT_EQ(settings.baudRateOption, c.baudCodeAfter);
    // The log and the messages are compared as whole lists, so an extra or missing line fails the
    // row.
    EXPECT_EQ(sink.log, c.log);
    EXPECT_EQ(sink.messages, c.messages);
}

INSTANTIATE_TEST_SUITE_P(Table, BootloaderRisk, ::testing::ValuesIn(RiskCases), CaseName());

} // namespace
