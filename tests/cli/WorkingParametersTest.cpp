// What a download runs with, per port type, and how the log records the user's options.
#include "engine/WorkingParameters.h"
#include "settings/DownloadSettings.h"
#include "support/QtPrinters.h"
#include "support/Tables.h"

#include <gtest/gtest.h>

using namespace orbix;

namespace {

struct ParamCase {
    const char *name;
    int portType;
    int baudSetting;
    int bufferSetting;
    int nodeType;
    int wantBaud;
    int wantBuffer;
    float wantPacing;
    std::array<std::uint8_t, 4> wantOptions;
};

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
    s.nodeDefaultOptions = {2, 1, 3, 0}; // 3 is no option a user can set
    s.lumen4SetRealTimeClock = 2;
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

const ParamCase paramCases[] = {
    {"SerialKeepsSettings", 0, 3, 5, 7, 3, 5, 0.0f, {2, 1, 0, 0}},
    {"UsbKeepsFastest", -1, -1, 8, 7, -1, 8, 0.0f, {2, 1, 0, 0}},
    {"DirectUsbAlwaysFastestAndEight", 2, 1, 0, 7, -1, 8, 0.0f, {2, 1, 0, 0}},
    {"Modem9600CapsBufferAtSix", 3, 1, 8, 0, 1, 6, 64.0f / 768.0f, {0, 0, 0, 0}},
    {"Modem9600SmallBufferStays", 3, 1, 2, 0, 1, 2, 4.0f / 768.0f, {0, 0, 0, 0}},
    {"Modem115200RunsAt57600", 3, 3, 8, 0, 2, 8, 256.0f / 768.0f, {0, 0, 0, 0}},
    {"ModemFastestRunsAt57600", 3, -1, 7, 0, 2, 7, 128.0f / 768.0f, {0, 0, 0, 0}},
    {"LumenIVOnlyClock", 0, 2, 7, 15, 2, 7, 0.0f, {2, 0, 0, 0}},
    {"OtherTypesNoOptions", 0, 2, 7, 10, 2, 7, 0.0f, {0, 0, 0, 0}},
};

INSTANTIATE_TEST_SUITE_P(PortTypes, WorkingParametersTable, ::testing::ValuesIn(paramCases), test::CaseName());

TEST(WorkingParametersTest, RemoteChoiceMakesPortTypeRemote)
{
    const WorkingParameters p = WorkingParametersFor(0, true, 1, 3, false, 0, DownloadSettings{});
    EXPECT_EQ(p.portType, 1);
    EXPECT_TRUE(p.remote);
}

TEST(UserOptionsLinesTest, LumenIIIDirectUsbLogsFastestAndEight)
{
    DownloadSettings s;
    s.baudRateOption = 1;
    s.bufferSize = 0;
    s.nodeDefaultOptions = {1, 2, 0, 7};
    const WorkingParameters p = WorkingParametersFor(2, false, 3, 5, false, 7, s);
    EXPECT_EQ(
        UserOptionsLines(p, 7),
        (QStringList{"User Options: ", "  Remote: False", "  Transceiver: Lumen III USB Direct 3",
                     "  Baud Rate: Fastest Available", "  Buffer Size: 8", "  Force Full Download: False",
                     "  Skip Unchanged Regions: False", "  Set Real Time Clock: Prompt",
                     "  Reset Startup Commands: Yes", "  Set Backlight Modes: No", "  Set Display Settings: No"}));
}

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
