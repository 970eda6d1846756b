// The explanation box of a failed download: one case per family of error codes, compared
// whole with the words the user reads.
#include "engine/FailureExplanation.h"
#include "platform/CommsError.h"
#include "support/QtPrinters.h"
#include "support/Tables.h"

#include <gtest/gtest.h>

using namespace orbix;

namespace {

// Builds the context every case explains against, with baud code 2 and buffer size 7 as defaults;
// the transfer cases pass their own pair because the advice paragraph depends on those two
// settings.
ExplanationContext context(int baudCode = 2, int bufferSize = 7)
{
    ExplanationContext c;
    c.captions = ExplanationCaptions::MainWindow();
    c.supportAddress = QStringLiteral("www.support.example");
    // The direct USB cases (codes 17 and 18) splice this name into their sentences, which is where
    // "Lumen III" in the expected text comes from.
    c.nodeTypeName = QStringLiteral("Lumen III");
    c.baudCode = baudCode;
    c.bufferSize = bufferSize;
    return c;
}

// Pairs a network status code with the exact text expected for it; the name serves only to label
// the test instance.
struct NetworkCase {
    const char *name;
    int code;
    const char *text;
};

// Google Test calls this overload when it prints a parameter in a failure message, so a failing
// case shows its short name rather than the whole expected paragraph.
void PrintTo(const NetworkCase &c, std::ostream *os)
{
    *os << c.name;
}

class NetworkStatusExplanation : public ::testing::TestWithParam<NetworkCase> {};

TEST_P(NetworkStatusExplanation, ReadsAsTheUserSeesIt)
{
    // Compares the whole explanation for equality, so a single changed space, letter or paragraph
    // break fails the case.
    EXPECT_EQ(ExplainNetworkStatusError(GetParam().code, context()), QString::fromUtf8(GetParam().text));
}

// Each code is one case; paragraphs are separated by "\n\n", and an empty expected text means the
// explanation must return an empty string.
const NetworkCase networkCases[] = {
    {"PassthroughRefused", 1,
     "The Downloader program was unable to configure the Serial Transceiver to communicate with the network.  Please "
     "recycle power to the Transceiver and try the download again.\n\nIf this error has occured a number of times in "
     "a row, please consider upgrading to the USB Transceiver.  Go to www.support.example for details."},
    {"TransceiverButNoNetwork", 2,
     "Successful communication was established through the comm port to the Serial Transceiver, but no vehicle "
     "network was detected.\n\nPlease make sure the Transceiver is correctly connected to a ORBIX network in a "
     "vehicle with the battery power ON.  Then recycle power to the Transceiver and try the download again."},
    {"NothingOnSerial", 3,
     "No vehicle network was detected.\n\nPlease make sure that the Serial Transceiver is receiving 12 Volts power, "
     "and has been properly plugged in to the comm port on your computer.\n\nAlso, make sure the Transceiver is "
     "correctly connected to a ORBIX network in a vehicle with the battery power ON, and try the download again."},
    {"NothingOnUsb", 4,
     "No vehicle network was detected.\n\nPlease make sure that the USB Transceiver has been properly installed and "
     "plugged in to a USB port on your computer.\n\nYou can verify this by closing and restarting the Downloader "
     "program, and checking to see that the USB Transceiver is enabled and automatically selected (under Select the "
     "Communications Port).\n\nAlso, make sure the Transceiver is correctly connected to a ORBIX network in a vehicle "
     "with the battery power ON, and try the download again."},
    {"DuplicateLiveNodes", 11,
     "There are multiple live nodes on the vehicle network with the same ID as the node you are targeting.\n\nPlease "
     "remove one of the duplicate nodes from the vehicle network before re-trying the download."},
    {"LiveNodeBesideInvalidTarget", 12,
     "There is a live node on the vehicle network with the same ID as the invalid node you are targeting.\n\nThe "
     "download has cancelled because multiple nodes with the same ID number cannot co-exist on the same "
     "network.\n\nPlease make sure that you have selected the correct design for the node you are "
     "downloading.\n\nIf another node on the vehicle network (besides the node you are downloading) is invalidated, "
     "you will have to remove that invalidated node from the vehicle network before re-trying the download."},
    {"InvalidatedNodeBesideLiveTarget", 13,
     "There is an invalidated node on the vehicle network in addition to the live node you are targeting.\n\nThe "
     "download has cancelled because a node cannot be downloaded when another invalidated node is present on the "
     "network.\n\nPlease make sure that you have selected the correct design for the node you are downloading.\n\nIf "
     "another node on the vehicle network (besides the node you are downloading) is invalidated, you will have to "
     "remove that invalidated node from the vehicle network before re-trying the download."},
    {"PortLost", 15,
     "The Downloader program has lost control of the COM Port connection.\n\nPlease close this Downloader program, "
     "re-connect the Transceiver, restart this Downloader program, and try the download again."},
    {"DirectUsbNotConfigured", 16,
     "The Downloader program was not able to configure the node's USB Port for a direct download.\n\nPlease verify "
     "that the node's Bootloader is version 3.0 or higher, and the node's OS is version 3.00 or higher.  (The latest "
     "versions of software are available at www.support.example.)\n\nAfter obtaining the latest file(s), you will "
     "have to update the node through the ORBIX network using a different transceiver (such as a USB Transceiver)."},
    {"DirectUsbFeatureMissing", 17,
     "The Downloader program does not support one or more features required to connect to the Lumen III USB Port for "
     "a direct download.\n\nPlease verify that you are running the latest version of this Downloader program, as "
     "well as the latest version of the Lumen III OS on the node.  (The latest versions of software are available at "
     "www.support.example.)"},
    {"DirectUsbOtherNode", 18,
     "The Downloader program does not support downloading other nodes on the network through a Lumen III Direct Node "
     "USB port connection.\n\nPlease select a different port to complete this download."},
    {"Unexpected", -1,
     "An error has occured that the Downloader program does not recognize.  Because of this, the download cannot "
     "continue.\n\nPlease close this Downloader program, re-connect the Transceiver, restart this Downloader program, "
     "and try the download again."},
    // The routines that set these codes have told the user already.
    {"NoError", 0, ""},
    {"NoReplyFromLiveTarget", 6, ""},
    {"WrongNodeType", 7, ""},
    {"UserDeclinedCheck", 10, ""},
    {"Code14", 14, ""},
    {"UnknownCode", 99, ""},
};

// ValuesIn creates one test instance per table row, and the last argument supplies each instance's
// name.
INSTANTIATE_TEST_SUITE_P(Codes, NetworkStatusExplanation, ::testing::ValuesIn(networkCases), test::CaseName());

// This second paragraph is expected when a safer setting is still available. Its wording follows
// the captions from context(), which AdviceNamesTheGivenCaptions checks.
constexpr const char *SaferAdvice =
    "Please check all physical connections between this computer and the node, including network cables, connectors, "
    "and the Transceiver.  You may also retry the download at a safer setting by clicking the Settings menu, clicking "
    "Download settings..., and choosing a lower Baud Rate or sliding the Transfer Buffer Size bar towards Safer.";
// In the table, this paragraph is expected only at baud code 1 with buffer size 0. At 1 with
// buffer 3, the safer advice is still expected, and so it is at -1 with 8.
constexpr const char *LogAdvice =
    "Please check all physical connections between this computer and the node, including network cables, connectors, "
    "and the Transceiver.  You may also refer to the log file for details about this error by pressing F11 or "
    "clicking the Info menu and clicking View Log File.";

// One case checks the description and extra words passed in, the two settings, and the
// explanation's two paragraphs.
struct TransferCase {
    const char *name;
    std::uint32_t number;
    const char *description;
    const char *extra;
    int baudCode;
    int bufferSize;
    const char *first;  // the first paragraph
    const char *advice; // the second, or null for none
};

void PrintTo(const TransferCase &c, std::ostream *os)
{
    *os << c.name;
}

class TransferExplanation : public ::testing::TestWithParam<TransferCase> {};

// Builds the expected text from the case's parts: the first paragraph, then "\n\n" and the advice
// only when advice is present. A null advice therefore expects a single paragraph with no trailing
// break.
TEST_P(TransferExplanation, ReadsAsTheUserSeesIt)
{
    const TransferCase &c = GetParam();
    QString want = QString::fromUtf8(c.first);
    if (c.advice)
        want += QStringLiteral("\n\n") + QString::fromUtf8(c.advice);
    // The explanation capitalises the description and extends it with a reason, as in "the port
    // failed" becoming "The port failed because an unknown error has occurred." Some codes ignore
    // the description, as UnexpectedData does, and an empty description yields a fixed sentence.
    EXPECT_EQ(ExplainTransferError(c.number, QString::fromUtf8(c.description), QString::fromUtf8(c.extra),
                                   context(c.baudCode, c.bufferSize)),
              want);
}

// Codes in the same family can expect the same first paragraph; the advice still changes with the
// settings, as the two "stopped communicating" rows at (3,4) and (1,0) show.
const TransferCase transferCases[] = {
    {"UnexpectedData", 0x80040301, "Unexpected reply when preparing for new region", "", 2, 7,
     "Unexpected data has been detected on the network, indicating there might be a physical connection problem.",
     SaferAdvice},
    {"UnexpectedRegionEnd", 0x80040304, "", "", -1, 8,
     "Unexpected data has been detected on the network, indicating there might be a physical connection problem.",
     SaferAdvice},
    {"NodeStoppedAnswering", 0x80040302, "", "", 3, 4,
     "The target node has stopped communicating, indicating there might be a physical connection problem, or the "
     "node may have lost power.",
     SaferAdvice},
    {"DataLostAtSafestSettings", 0x80040303, "", "", 1, 0,
     "The target node has stopped communicating, indicating there might be a physical connection problem, or the "
     "node may have lost power.",
     LogAdvice},
    {"RegionEndUnansweredSlowButBigBuffer", 0x80040305, "", "", 1, 3,
     "The target node has stopped communicating, indicating there might be a physical connection problem, or the "
     "node may have lost power.",
     SaferAdvice},
    {"FrameRefused", 0x80040306, "", "", 1, 0,
     "The target node is having trouble loading the data that is being transferred.  This might be caused by a "
     "malfunction internal to the node, or there might be a physical connection problem.",
     LogAdvice},
    // The source file ending early is no connection problem: no advice about cables.
    {"SourceFileShort", 0x80040307, "The source file ends before the data of the region", "", 2, 7,
     "The download has failed.", nullptr},
    {"PortNotOpen", 0x80040103, "data could not be sent", "", 2, 7,
     "Data could not be sent because the communication Port is not open.", SaferAdvice},
    {"SendTimedOut", 0x80040106, "the ORBIX message may not have been successfully sent", "", 1, 0,
     "The ORBIX message may not have been successfully sent because the transmission timed out before the Port was "
     "able to verify that the data was successfully sent.",
     LogAdvice},
    {"ModemQuoted", 0x80040186, "the connection failed", "NO ANSWER", 2, 7,
     "The connection failed because the modem did not receive a connection confirmation.  The modem reports: NO "
     "ANSWER.",
     SaferAdvice},
    {"NoTransceiverWithoutWords", 0x80040201, "", "", 2, 7, "No Transceiver object has been successfully initialized.",
     SaferAdvice},
    // Errors the program does not know get no advice that might mislead.
    {"UnknownPortError", 0x80040100, "the port failed", "", 2, 7,
     "The port failed because an unknown error has occurred.", nullptr},
    {"OutsideEveryTable", 0x80040150, "something odd", "", 2, 7, "The download has failed.", nullptr},
};

// The transfer table is instantiated the same way, with each row named by its case name.
INSTANTIATE_TEST_SUITE_P(Errors, TransferExplanation, ::testing::ValuesIn(transferCases), test::CaseName());

// A zero error number must give an empty string even when a description is supplied.
TEST(TransferExplanationTest, NoErrorNoBox)
{
    EXPECT_EQ(ExplainTransferError(0, QStringLiteral("whatever"), QString(), context()), QString());
}

// Passes the error as one object instead of separate fields. Its fourth argument fills the same
// role as a case's extra text, so "BUSY" is quoted after "The modem reports:".
TEST(TransferExplanationTest, RaisedErrorCarriesItsModemWords)
{
    const CommsError error(0x80040186, QStringLiteral("the modem failed"),
                           QStringLiteral("ORBIX Downloader.CTransModem.Dial"), QStringLiteral("BUSY"));
    // Uses settings (1,0), so the log advice follows. The description "the modem failed" must come
    // back capitalised as "The modem failed".
    EXPECT_EQ(ExplainTransferError(error, context(1, 0)),
              QStringLiteral("The modem failed because the modem did not receive a connection confirmation.  The modem "
                             "reports: BUSY.\n\n") +
                  QString::fromUtf8(LogAdvice));
}

// The advice names the captions the front end shows, as the user reads them.
TEST(TransferExplanationTest, AdviceNamesTheGivenCaptions)
{
    // Starts from (2,7) so that the first check gets the safer advice, which is the paragraph that
    // names the settings captions.
    ExplanationContext c = context(2, 7);
    // Each caption is raw, with ampersand markers, a tab and shortcut, or padding. The expected
    // text shows the cleaned form, for example "R&&D Buffer" reads as "R&D Buffer" and " Slow " as
    // "Slow".
    c.captions.settingsMenu = QStringLiteral("&Settings");
    c.captions.downloadSettingsItem = QStringLiteral("&Download settings...\tF10");
    c.captions.baudRate = QStringLiteral("Line &Speed");
    c.captions.bufferSize = QStringLiteral("R&&D Buffer");
    c.captions.safeEnd = QStringLiteral(" Slow ");
    EXPECT_EQ(ExplainTransferError(0x80040302, QString(), QString(), c),
              QStringLiteral("The target node has stopped communicating, indicating there might be a physical "
                             "connection problem, or the node may have lost power.\n\nPlease check all physical "
                             "connections between this computer and the node, including network cables, connectors, "
                             "and the Transceiver.  You may also retry the download at a safer setting by clicking the "
                             "Settings menu, clicking Download settings..., and choosing a lower Line Speed or sliding "
                             "the R&D Buffer bar towards Slow."));
    // Moving to (1,0) switches the advice to the log paragraph, so the Info menu and log item
    // captions are set before the second check.
    c.baudCode = 1;
    c.bufferSize = 0;
    c.captions.infoMenu = QStringLiteral("&Info");
    c.captions.logItem = QStringLiteral("&View Log File\tF11");
    // Checks only the ending, because the first paragraph is already covered by the first
    // expectation.
    EXPECT_TRUE(ExplainTransferError(0x80040302, QString(), QString(), c)
                    .endsWith(QStringLiteral("by pressing F11 or clicking the Info menu and clicking View Log File.")));
}

// The expected results show the rules: text from a tab onward is dropped, surrounding spaces are
// trimmed, a single "&" disappears, and "&&" becomes one "&".
TEST(CaptionTextTest, ShowsWhatTheUserReads)
{
    EXPECT_EQ(CaptionText(QStringLiteral("&Download settings...\tF10")), QStringLiteral("Download settings..."));
    EXPECT_EQ(CaptionText(QStringLiteral(" Select the Communications Port")),
              QStringLiteral("Select the Communications Port"));
    // The doubled ampersand stays as a literal "&", while the single one before "Quit" is removed.
    EXPECT_EQ(CaptionText(QStringLiteral("Save && &Quit")), QStringLiteral("Save & Quit"));
    // A lone "&" at the very end has nothing to mark, and it is dropped, not kept.
    EXPECT_EQ(CaptionText(QStringLiteral("Trailing&")), QStringLiteral("Trailing"));
}

} // namespace
