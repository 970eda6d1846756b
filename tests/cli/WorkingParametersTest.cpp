// What a download runs with, per port type, and how the log records the user's options.
#include "engine/WorkingParameters.h"
#include "files/NodeTypes.h"
#include "settings/DownloadSettings.h"
#include "support/QtPrinters.h"
#include "support/Tables.h"
#include "transports/PortType.h"

#include <gtest/gtest.h>

using namespace orbix;

namespace {

// Baud-rate options as the settings hold them.
constexpr int Fastest = -1, Baud9600 = 1, Baud57600 = 2, Baud115200 = 3;
// The node types with options of their own, and one without.
constexpr int OtherNodeType = 10, NoNodeTypeYet = 0;
// The node options a download works with (each 0 No, 1 Prompt, 2 Yes).
constexpr std::array<std::uint8_t, 4> NoOptions{0, 0, 0, 0}, AllOfTheSettings{2, 1, 0, 0}, OnlyTheClock{2, 0, 0, 0};

// One row of the table: the port type and settings fed in, the node type, and the baud, buffer,
// pacing and node options the result must carry. Rows that leave out wantPacing and wantOptions
// expect 0 pacing and no options, as every non-modem row and every row for a node type without
// options does.
struct ParamCase {
    const char *name;
    int portType;
    int baudSetting;
    int bufferSetting;
    int nodeType;
    int wantBaud;
    int wantBuffer;
    float wantPacing = 0.0f; // the pause between chunks; only a modem paces
    std::array<std::uint8_t, 4> wantOptions = NoOptions;
};

// GoogleTest prints a parameter through a PrintTo overload found beside its type, so failure
// messages show only the row's name instead of a byte dump of the struct.
void PrintTo(const ParamCase &c, std::ostream *os)
{
    *os << c.name;
}

class WorkingParametersTable : public ::testing::TestWithParam<ParamCase> {};

TEST_P(WorkingParametersTable, FollowPortTypeAndNodeType)
{
    const ParamCase &c = GetParam();
    DownloadSettings s;
    s.baudRateOption = c.baudSetting;
    s.bufferSize = std::int16_t(c.bufferSetting);
    // The Lumen III rows expect {2, 1, 0, 0}, so this 3 comes out as 0, which is No.
    s.nodeDefaultOptions = {2, 1, 3, 0}; // 3 is no option a user can set
    // Lumen IV rows take their options from this field alone, which is why they expect only the
    // first entry set, to 2.
    s.lumen4SetRealTimeClock = 2;
    // The fixed arguments are not remote, COM port 4, node 5 and force full download; the checks
    // below expect them to pass straight through, and skipUnchangedRegions to come out false in
    // every row.
    const WorkingParameters p = WorkingParametersFor(c.portType, false, 4, 5, true, c.nodeType, s);
    EXPECT_EQ(p.portType, c.portType);
    EXPECT_EQ(p.comPort, 4);
    EXPECT_EQ(p.targetNode, 5);
    EXPECT_EQ(p.baudRateOption, c.wantBaud);
    EXPECT_EQ(p.bufferSize, c.wantBuffer);
    EXPECT_FLOAT_EQ(p.modemPacing, c.wantPacing);
    EXPECT_EQ(p.nodeOptions, c.wantOptions);
    EXPECT_TRUE(p.forceFullDownload);
    EXPECT_FALSE(p.skipUnchangedRegions);
}

// The modem rows show its limits: at 9600 the buffer is capped at 6 (8 becomes 6, while 2 stays
// 2), and 115200 and Fastest both drop to 57600. Their pacing is 2 to the power of the resulting
// buffer size over 768; for example, buffer 8 capped to 6 gives 64/768. Direct USB ignores both
// settings and runs at Fastest with buffer 8.
const ParamCase paramCases[] = {
    {.name = "SerialKeepsSettings",
     .portType = PortSerialTransceiver,
     .baudSetting = Baud115200,
     .bufferSetting = 5,
     .nodeType = NodeTypeLumenIII,
     .wantBaud = Baud115200,
     .wantBuffer = 5,
     .wantOptions = AllOfTheSettings},
    {.name = "UsbKeepsFastest",
     .portType = PortUsbTransceiver,
     .baudSetting = Fastest,
     .bufferSetting = 8,
     .nodeType = NodeTypeLumenIII,
     .wantBaud = Fastest,
     .wantBuffer = 8,
     .wantOptions = AllOfTheSettings},
    {.name = "DirectUsbAlwaysFastestAndEight",
     .portType = PortDirectUsb,
     .baudSetting = Baud9600,
     .bufferSetting = 0,
     .nodeType = NodeTypeLumenIII,
     .wantBaud = Fastest,
     .wantBuffer = 8,
     .wantOptions = AllOfTheSettings},
    {.name = "Modem9600CapsBufferAtSix",
     .portType = PortModem,
     .baudSetting = Baud9600,
     .bufferSetting = 8,
     .nodeType = NoNodeTypeYet,
     .wantBaud = Baud9600,
     .wantBuffer = 6,
     .wantPacing = 64.0f / 768.0f},
    {.name = "Modem9600SmallBufferStays",
     .portType = PortModem,
     .baudSetting = Baud9600,
     .bufferSetting = 2,
     .nodeType = NoNodeTypeYet,
     .wantBaud = Baud9600,
     .wantBuffer = 2,
     .wantPacing = 4.0f / 768.0f},
    {.name = "Modem115200RunsAt57600",
     .portType = PortModem,
     .baudSetting = Baud115200,
     .bufferSetting = 8,
     .nodeType = NoNodeTypeYet,
     .wantBaud = Baud57600,
     .wantBuffer = 8,
     .wantPacing = 256.0f / 768.0f},
    {.name = "ModemFastestRunsAt57600",
     .portType = PortModem,
     .baudSetting = Fastest,
     .bufferSetting = 7,
     .nodeType = NoNodeTypeYet,
     .wantBaud = Baud57600,
     .wantBuffer = 7,
     .wantPacing = 128.0f / 768.0f},
    {.name = "LumenIVOnlyClock",
     .portType = PortSerialTransceiver,
     .baudSetting = Baud57600,
     .bufferSetting = 7,
     .nodeType = NodeTypeLumenIV,
     .wantBaud = Baud57600,
     .wantBuffer = 7,
     .wantOptions = OnlyTheClock},
    {.name = "OtherTypesNoOptions",
     .portType = PortSerialTransceiver,
     .baudSetting = Baud57600,
     .bufferSetting = 7,
     .nodeType = OtherNodeType,
     .wantBaud = Baud57600,
     .wantBuffer = 7},
};

INSTANTIATE_TEST_SUITE_P(PortTypes, WorkingParametersTable, ::testing::ValuesIn(paramCases), test::CaseName());

// Asking for remote replaces the port type passed in, 0 here, with 1 and sets the remote flag.
TEST(WorkingParametersTest, RemoteChoiceMakesPortTypeRemote)
{
    const WorkingParameters p = WorkingParametersFor(0, true, 1, 3, false, 0, DownloadSettings{});
    EXPECT_EQ(p.portType, 1);
    EXPECT_TRUE(p.remote);
}

// Port type 2 is logged as Lumen III USB Direct followed by the COM port number. As in the table,
// it forces Fastest and buffer 8 although the settings say 9600 and 0.
TEST(UserOptionsLinesTest, LumenIIIDirectUsbLogsFastestAndEight)
{
    DownloadSettings s;
    s.baudRateOption = 1;
    s.bufferSize = 0;
    // The 7 in the last entry is no value a user can set, and the expected log shows it as No.
    s.nodeDefaultOptions = {1, 2, 0, 7};
    const WorkingParameters p = WorkingParametersFor(2, false, 3, 5, false, 7, s);
    EXPECT_EQ(
        UserOptionsLines(p, 7),
        (QStringList{"User Options: ", "  Remote: False", "  Transceiver: Lumen III USB Direct 3",
                     "  Baud Rate: Fastest Available", "  Buffer Size: 8", "  Force Full Download: False",
                     "  Skip Unchanged Regions: False", "  Set Real Time Clock: Prompt",
                     "  Reset Startup Commands: Yes", "  Set Backlight Modes: No", "  Set Display Settings: No"}));
}

// Node type 0 has no options, so each log has just the seven lines up to Skip Unchanged Regions:
// index 2 is the transceiver line, 3 the baud and 5 the full download flag.
TEST(UserOptionsLinesTest, TransceiverLinePerPortTypeAndNoNodeOptionsForOtherTypes)
{
    DownloadSettings s;
    s.baudRateOption = 2;
    s.bufferSize = 7;
    const struct {
        int portType;
        const char *line;
    } cases[] = {
        {-1, "  Transceiver: USB, Virtual 12"}, {0, "  Transceiver: Serial Port 12"}, {3, "  Transceiver: Modem 12"}};
    for (const auto &c : cases) {
        const WorkingParameters p = WorkingParametersFor(c.portType, false, 12, 1, true, 0, s);
        const QStringList lines = UserOptionsLines(p, 0);
        ASSERT_EQ(lines.size(), 7) << c.portType;
        EXPECT_EQ(lines[2], QString::fromLatin1(c.line));
        // Baud option 2 is logged as 57600 bps for every port type listed, the modem included.
        EXPECT_EQ(lines[3], QStringLiteral("  Baud Rate: 57600 bps"));
        EXPECT_EQ(lines[5], QStringLiteral("  Force Full Download: True"));
    }
    // The Remote Downloader has no transceiver line.
    const QStringList remote = UserOptionsLines(WorkingParametersFor(0, true, 2, 1, false, 15, s), 15);
    EXPECT_EQ(remote, (QStringList{"User Options: ", "  Remote: True", "  Baud Rate: 57600 bps", "  Buffer Size: 7",
                                   "  Force Full Download: False", "  Skip Unchanged Regions: False",
                                   "  Set Real Time Clock: Prompt", "  Reset Startup Commands: No",
                                   "  Set Backlight Modes: No", "  Set Display Settings: No"}));
}

} // namespace
