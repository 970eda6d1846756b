#include "engine/CompatibilityChecks.h"

#include "EngineFixture.h"

#include <optional>

using namespace orbix;
using namespace orbix::test;

namespace {

const ExpectedBox PatchBox{
    "Based on the version of the Bootloader file you are downloading, as well as the version of Bootloader running on "
    "the Node, Downloader has identified a risk that the download might fail.  There is a 'patch' file available to "
    "protect against this risk.\n\nPlease program the Node with the file \"Lumen III Bootloader PATCH.bin\" before "
    "attempting to update the bootloader.",
    "ORBIX Downloader", PromptButtons::Ok, PromptIcon::Exclamation, 1};

const ExpectedBox SlowBaudBox{
    "The Node you are downloading is known to have problems downloading at the baud rate you have chosen (9600).  "
    "Would you like to automatically switch to a baud rate of 57600?\n\n"
    "Click 'Yes' to switch to 57600 baud and continue downloading (recommended).\n"
    "Click 'No' to attempt the download at 9600 baud.\n"
    "Click 'Cancel' to cancel the download.  The Node will be left invalidated.",
    "ORBIX Downloader", PromptButtons::YesNoCancel, PromptIcon::Information, 1};

const char *const PatchLog = "Note: Bootloader versions pose risk of corrupting node bootloader; cancelling download.";

struct RiskCase {
    const char *name;
    int nodeType;
    int quillonVersion;
    int fileKind;
    int fileMajor, fileMinor; // the bootloader file's version
    int baudCode;             // selected, and the user's setting
    const ExpectedBox *box;   // nullptr: no box
    std::optional<PromptAnswer> answer;
    bool result;
    int baudCodeAfter; // selected, and the user's setting
    QStringList log;
    QStringList messages;
};

void PrintTo(const RiskCase &c, std::ostream *os)
{
    *os << c.name;
}

const RiskCase RiskCases[] = {
    {"LumenIII16With16Stopped",
     7,
     0x0106,
     KindBootloader,
     1,
     6,
     2,
     &PatchBox,
     PromptAnswer::Ok,
     false,
     2,
     {PatchLog},
     {}},
    {"LumenIII10With15Stopped",
     7,
     0x0100,
     KindBootloader,
     1,
     5,
     2,
     &PatchBox,
     PromptAnswer::Ok,
     false,
     2,
     {PatchLog},
     {}},
    {"LumenIIINode17GoesOn", 7, 0x0107, KindBootloader, 1, 6, 2, nullptr, std::nullopt, true, 2, {}, {}},
    {"LumenIIIFile17GoesOn", 7, 0x0106, KindBootloader, 1, 7, 2, nullptr, std::nullopt, true, 2, {}, {}},
    {"LumenIIIDesignGoesOn", 7, 0x0106, KindDesign, 1, 6, 2, nullptr, std::nullopt, true, 2, {}, {}},
    {"LumenIIITouchGoesOn", 12, 0x0106, KindBootloader, 1, 6, 2, nullptr, std::nullopt, true, 2, {}, {}},
    {"Lumen20At9600SwitchTo57600",
     1,
     0x0200,
     KindDesign,
     0,
     0,
     1,
     &SlowBaudBox,
     PromptAnswer::Yes,
     true,
     2,
     {"Lumen version 2 bootloader detected; User has chosen to change baud rate to 57600."},
     {"Changing baud rate setting to 57600..."}},
    {"Lumen20At9600Stay",
     1,
     0x0200,
     KindDesign,
     0,
     0,
     1,
     &SlowBaudBox,
     PromptAnswer::No,
     true,
     1,
     {"Lumen version 2 bootloader detected; User has chosen to continue at a baud rate of 9600."},
     {}},
    {"Lumen20At9600Cancel",
     1,
     0x0200,
     KindDesign,
     0,
     0,
     1,
     &SlowBaudBox,
     PromptAnswer::Cancel,
     false,
     1,
     {"Lumen version 2 bootloader detected; User has chosen to cancel the download."},
     {"Download has been cancelled by the User due to a baud rate discrepency."}},
    {"Lumen20At9600BootloaderFile",
     1,
     0x0200,
     KindBootloader,
     2,
     1,
     1,
     &SlowBaudBox,
     PromptAnswer::No,
     true,
     1,
     {"Lumen version 2 bootloader detected; User has chosen to continue at a baud rate of 9600."},
     {}},
    {"Lumen20At57600", 1, 0x0200, KindDesign, 0, 0, 2, nullptr, std::nullopt, true, 2, {}, {}},
    {"Lumen20Fastest", 1, 0x0200, KindDesign, 0, 0, -1, nullptr, std::nullopt, true, -1, {}, {}},
    {"Lumen21At9600", 1, 0x0201, KindDesign, 0, 0, 1, nullptr, std::nullopt, true, 1, {}, {}},
    {"MonochromeLumenII20At9600", 4, 0x0200, KindDesign, 0, 0, 1, nullptr, std::nullopt, true, 1, {}, {}},
};

class BootloaderRisk : public EngineFixture, public ::testing::WithParamInterface<RiskCase> {};

TEST_P(BootloaderRisk, StopsOrAsks)
{
    const RiskCase &c = GetParam();
    file.kind = c.fileKind;
    file.nodeType = std::uint8_t(c.nodeType);
    file.fileVersionMajor = std::uint8_t(c.fileMajor);
    file.fileVersionMinor = std::uint8_t(c.fileMinor);
    settings.baudRateOption = c.baudCode;
    status.NodeType = std::uint8_t(c.nodeType);
    status.QuillonVersion = std::int16_t(c.quillonVersion);
    if (c.answer)
        prompts.answer(*c.answer);
    DownloadSession &s = startSession();

    EXPECT_EQ(CheckBootloaderRisk(s, status), c.result);
    ASSERT_EQ(prompts.boxes.size(), c.box ? 1u : 0u);
    if (c.box)
        ExpectBox(prompts.boxes[0], *c.box);
    EXPECT_EQ(s.selectedBaudCode(), c.baudCodeAfter);
    EXPECT_EQ(settings.baudRateOption, c.baudCodeAfter);
    EXPECT_EQ(sink.log, c.log);
    EXPECT_EQ(sink.messages, c.messages);
}

INSTANTIATE_TEST_SUITE_P(Table, BootloaderRisk, ::testing::ValuesIn(RiskCases), CaseName());

} // namespace
