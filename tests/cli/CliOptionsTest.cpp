// orbix-cli's command line: what it accepts, and the words for what it refuses.
#include "cli/CliOptions.h"
#include "support/QtPrinters.h"
#include "support/Tables.h"

#include <gtest/gtest.h>

using namespace orbix;
using namespace orbix::cli;

namespace {

// Splits only on ordinary spaces and skips empty pieces. A name containing a non-breaking space
// (U+00A0) therefore stays one argument, which is how FullDownloadLine passes a file name with a
// space in it.
ParseResult parse(const char *line)
{
    return ParseArguments(QString::fromUtf8(line).split(QLatin1Char(' '), Qt::SkipEmptyParts));
}

TEST(CliOptionsTest, FullDownloadLine)
{
    // Traced through the expectations below: "COM3" gives comNumber 3 with an empty devicePath,
    // "--baud 115200" gives baudOption 3 as in the BaudWords table, and "--buffer 0" gives
    // bufferSize 0.
    const ParseResult r =
        parse("download /d/Cab_Node\u00a05.bin --port COM3 --target 5 --transceiver usb --baud 115200 "
              "--buffer 0 --full --yes --json");
    ASSERT_TRUE(r.command) << r.error.toStdString();
    const CliCommand &c = *r.command;
    EXPECT_EQ(c.kind, CliCommand::Download);
    EXPECT_EQ(c.file, QStringLiteral("/d/Cab_Node\u00a05.bin"));
    EXPECT_EQ(c.comNumber, 3);
    EXPECT_TRUE(c.devicePath.isEmpty());
    EXPECT_EQ(c.target, 5);
    EXPECT_EQ(c.transceiver, TransceiverChoice::Usb);
    EXPECT_EQ(c.baudOption, 3);
    EXPECT_EQ(c.bufferSize, 0);
    EXPECT_TRUE(c.full);
    EXPECT_EQ(c.answers, AnswerMode::Yes);
    EXPECT_TRUE(c.json);
}

TEST(CliOptionsTest, DefaultsAndPortForms)
{
    // Options may be written as --name=value. A path port fills devicePath and leaves comNumber 0.
    // Without --baud, --buffer, --yes/--no or --transceiver, the optionals test false, answers is
    // Ask and the transceiver follows the port.
    const ParseResult device = parse("download f.bin --port=/dev/ttyUSB0 --target=32");
    ASSERT_TRUE(device.command) << device.error.toStdString();
    EXPECT_EQ(device.command->devicePath, QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(device.command->comNumber, 0);
    EXPECT_EQ(device.command->target, 32);
    EXPECT_EQ(device.command->transceiver, TransceiverChoice::FromPort);
    EXPECT_FALSE(device.command->baudOption);
    EXPECT_FALSE(device.command->bufferSize);
    EXPECT_EQ(device.command->answers, AnswerMode::Ask);
    EXPECT_FALSE(device.command->full);

    // The "sim:" prefix is stripped into simScenario, and --port may come after --target: option
    // order does not matter.
    const ParseResult sim = parse("download f.bin --target 1 --port sim:demo --no");
    ASSERT_TRUE(sim.command);
    EXPECT_EQ(sim.command->simScenario, QStringLiteral("demo"));
    EXPECT_EQ(sim.command->answers, AnswerMode::No);

    // The COM prefix is accepted in lower case.
    const ParseResult lower = parse("download f.bin --target 1 --port com16");
    ASSERT_TRUE(lower.command);
    EXPECT_EQ(lower.command->comNumber, 16);
}

TEST(CliOptionsTest, BaudWords)
{
    // Each supported rate maps to an option from 1 to 5 in rising order, and "fastest" maps to -1
    // in any letter case. Anything else, including an unsupported rate, an empty word or a unit
    // suffix, gives no value.
    const struct {
        const char *text;
        std::optional<int> option;
    } cases[] = {{"fastest", -1}, {"9600", 1},   {"57600", 2},    {"115200", 3}, {"460800", 4},
                 {"921600", 5},   {"19200", {}}, {"Fastest", -1}, {"", {}},      {"57600bps", {}}};
    for (const auto &c : cases)
        EXPECT_EQ(BaudOptionOf(QString::fromLatin1(c.text)), c.option) << c.text;
}

TEST(CliOptionsTest, OtherCommands)
{
    // info takes --no even though it talks to no port: the answer mode belongs to it as well.
    const ParseResult info = parse("info f.bin --no");
    ASSERT_TRUE(info.command);
    EXPECT_EQ(info.command->kind, CliCommand::Info);
    EXPECT_EQ(info.command->file, QStringLiteral("f.bin"));
    EXPECT_EQ(info.command->answers, AnswerMode::No);

    const ParseResult invalidate = parse("invalidate --port /dev/ttyS0 --target 7 --transceiver serial --no --json");
    ASSERT_TRUE(invalidate.command) << invalidate.error.toStdString();
    EXPECT_EQ(invalidate.command->kind, CliCommand::Invalidate);
    EXPECT_EQ(invalidate.command->devicePath, QStringLiteral("/dev/ttyS0"));
    EXPECT_EQ(invalidate.command->target, 7);
    EXPECT_EQ(invalidate.command->transceiver, TransceiverChoice::Serial);
    EXPECT_EQ(invalidate.command->answers, AnswerMode::No);
    EXPECT_TRUE(invalidate.command->json);
    EXPECT_TRUE(invalidate.command->file.isEmpty());

    const ParseResult ports = parse("ports");
    ASSERT_TRUE(ports.command);
    EXPECT_EQ(ports.command->kind, CliCommand::Ports);

    // Help wins wherever it stands, even on a line that is wrong otherwise.
    const ParseResult help = parse("download --bogus --help");
    ASSERT_TRUE(help.command);
    EXPECT_EQ(help.command->kind, CliCommand::Help);
    // --version needs no command word.
    EXPECT_EQ(parse("--version").command->kind, CliCommand::Version);
}

// One refused command line: name labels the test instance, line is parsed as typed, and error is
// the exact message expected.
struct BadLine {
    const char *name;
    const char *line;
    const char *error;
};

// Googletest calls this to show a parameter in failure output; printing only the name keeps
// reports short.
void PrintTo(const BadLine &c, std::ostream *os)
{
    *os << c.name;
}

class CliOptionsRefused : public ::testing::TestWithParam<BadLine> {};

// The error is compared as a whole string, so any change of wording fails here as well as any
// change in what is refused.
TEST_P(CliOptionsRefused, SaysWhy)
{
    const ParseResult r = parse(GetParam().line);
    EXPECT_FALSE(r.command);
    EXPECT_EQ(r.error, QString::fromUtf8(GetParam().error));
}

// Taken together, the rows fix the ranges: target 1 to 32, COM 1 to 16, and buffer 0 to 8. A bad
// value is echoed as typed, for example "--target five". A modem transceiver still needs --port.
const BadLine badLines[] = {
    {"Nothing", "", "no command given: download, invalidate, info, ports, modems or os (see orbix-cli --help)"},
    {"UnknownCommand", "flash f.bin",
     "unknown command \"flash\": download, invalidate, info, ports, modems or os (see orbix-cli --help)"},
    {"NoFile", "download --port COM1 --target 1", "download needs a FILE"},
    {"TwoFiles", "download a.bin b.bin --port COM1 --target 1", "download takes one FILE, not 2"},
    {"NoPort", "download f.bin --target 1", "download needs --port COMn, a serial device or sim:SCENARIO"},
    {"NoTarget", "download f.bin --port COM1", "download needs --target N (1 to 32)"},
    {"TargetZero", "download f.bin --port COM1 --target 0", "--target 0: the target node is a number from 1 to 32"},
    {"TargetTooHigh", "download f.bin --port COM1 --target 33",
     "--target 33: the target node is a number from 1 to 32"},
    {"TargetNotANumber", "download f.bin --port COM1 --target five",
     "--target five: the target node is a number from 1 to 32"},
    {"Com17", "download f.bin --port COM17 --target 1", "--port COM17: COM numbers run from 1 to 16"},
    {"Com0", "download f.bin --port COM0 --target 1", "--port COM0: COM numbers run from 1 to 16"},
    {"EmptySim", "download f.bin --port sim: --target 1",
     "--port sim: needs a scenario name or file, e.g. --port sim:demo"},
    {"BadBaud", "download f.bin --port COM1 --target 1 --baud 19200",
     "--baud 19200: fastest, 9600, 57600, 115200, 460800 or 921600"},
    {"BufferNine", "download f.bin --port COM1 --target 1 --buffer 9", "--buffer 9: a number from 0 to 8"},
    {"BufferNegative", "download f.bin --port COM1 --target 1 --buffer -1", "--buffer -1: a number from 0 to 8"},
    {"BadTransceiver", "download f.bin --port COM1 --target 1 --transceiver bogus",
     "--transceiver bogus: serial, usb, direct, modem or remote"},
    {"NoPortForTheModem", "download f.bin --target 1 --transceiver modem",
     "download needs --port COMn, a serial device or sim:SCENARIO"},
    {"YesAndNo", "download f.bin --port COM1 --target 1 --yes --no", "--yes and --no cannot be given together"},
    {"ValueMissing", "download f.bin --target 1 --port", "--port needs a value"},
    {"FlagWithValue", "download f.bin --port COM1 --target 1 --full=yes", "--full takes no value"},
    {"UnknownOption", "download f.bin --port COM1 --target 1 --force", "unknown option --force"},
    {"PortOnInfo", "info f.bin --port COM1", "--port is not an option of info"},
    {"YesOnPorts", "ports --yes", "--yes is not an option of ports"},
    {"FileOnPorts", "ports f.bin", "ports takes no file"},
    {"InfoWithoutFile", "info", "info needs a FILE"},
    {"FileOnInvalidate", "invalidate f.bin --port COM1 --target 1", "invalidate takes no file"},
    {"InvalidateWithoutPort", "invalidate --target 1", "invalidate needs --port COMn, a serial device or sim:SCENARIO"},
    {"InvalidateWithoutTarget", "invalidate --port COM1", "invalidate needs --target N (1 to 32)"},
    {"BaudOnInvalidate", "invalidate --port COM1 --target 1 --baud 9600", "--baud is not an option of invalidate"},
    {"FullOnInvalidate", "invalidate --port COM1 --target 1 --full", "--full is not an option of invalidate"},
};

// Each row runs as its own test instance, so one wrong message fails only its row.
INSTANTIATE_TEST_SUITE_P(Lines, CliOptionsRefused, ::testing::ValuesIn(badLines), test::CaseName());

// Every exit status and every option of download is in --help.
TEST(CliOptionsTest, HelpListsEveryOptionAndExitStatus)
{
    // These are substring checks. The exit status lines include their two-space indent and number,
    // so they pin the layout of the list as well as the codes 0 to 5.
    const QString help = HelpText();
    for (const char *word : {"--port COMn",
                             "--port DEVICE",
                             "--port sim:SCENARIO",
                             "--target N",
                             "--transceiver serial|usb|direct|modem|remote",
                             "--baud RATE",
                             "--buffer N",
                             "--full",
                             "--yes",
                             "--no",
                             "--json",
                             "orbix-cli info FILE",
                             "orbix-cli invalidate --port",
                             "orbix-cli ports",
                             "  0  done (also when the node already had the file",
                             "  1  the download or the invalidation failed on the network or at the node",
                             "  2  wrong usage",
                             "  3  a file problem: missing, not recognised, or no usable Node OS",
                             "  4  the port could not be opened",
                             "  5  cancelled or declined",
                             "Ctrl-C"})
        EXPECT_TRUE(help.contains(QString::fromUtf8(word))) << word;
}

} // namespace
