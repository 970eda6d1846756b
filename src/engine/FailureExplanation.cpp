/*
 * Turns a failed download's error into the text of its failure box. Either a network-status error
 * code or a transfer or message-layer error number becomes paragraphs separated by a blank line.
 * Where the reason is known, the text adds advice that names menus and settings by their on-screen
 * captions. The captions come from ExplanationCaptions, by default the main window's, and
 * CaptionText strips their accelerator marks and tab-separated tails so they read as plain words.
 * The support address and node type name come from the caller's ExplanationContext, and nothing
 * here shows a box or keeps state.
 */
#include "engine/FailureExplanation.h"

#include "engine/TransferErrors.h"
#include "platform/CommsError.h"
#include "settings/SettingsDialogModel.h"

#include <QStringList>

namespace orbix {

namespace {

// The paragraphs are joined with one empty line between them, and an empty list gives an empty
// string.
QString paragraphs(const QStringList &parts)
{
    return parts.join(QStringLiteral("\n\n"));
}

// The last two paragraphs of the texts about an invalidated node beside the target.
QStringList sameIdClosing()
{
    // Codes 12 and 13 append these two paragraphs after their own two.
    return {
        QStringLiteral("Please make sure that you have selected the correct design for the node you are downloading."),
        QStringLiteral("If another node on the vehicle network (besides the node you are downloading) is "
                       "invalidated, you will have to remove that invalidated node from the vehicle network before "
                       "re-trying the download.")};
}

QString restartAdvice()
{
    // This is the closing paragraph for codes 15 and -1.
    return QStringLiteral("Please close this Downloader program, re-connect the Transceiver, restart this Downloader "
                          "program, and try the download again.");
}

QString batteryAdvice()
{
    // This is the closing paragraph for codes 3 and 4, after their own advice.
    return QStringLiteral("Also, make sure the Transceiver is correctly connected to a ORBIX network in a vehicle with "
                          "the battery power ON, and try the download again.");
}

// The errors of the message layer whose reason is only "an unknown error has occurred".
bool unknownCommsError(std::uint32_t number)
{
    // For these numbers describeCommsError still gives a text, but ExplainTransferError counts
    // them as unrecognised, so the box shows that text alone, without the connection advice.
    switch (number) {
    case 0x80040100:
    case 0x80040140:
    case 0x80040180:
    case 0x80040200:
    case 0x80040240: return true;
    default: return false;
    }
}

QString transferSentence(std::uint32_t number)
{
    // The transfer errors are grouped into three sentences: unexpected data on the network, a node
    // that stopped answering, and a node that has trouble loading the data. Any other number gives
    // an empty string, which ExplainTransferError treats as unrecognised.
    switch (number) {
    case err::RegionNotReady:
    case err::RegionEndInvalid:
        return QStringLiteral("Unexpected data has been detected on the network, indicating there might be a "
                              "physical connection problem.");
    case err::FrameRequestUnanswered:
    case err::FrameDataLost:
    case err::RegionEndUnanswered:
        return QStringLiteral("The target node has stopped communicating, indicating there might be a physical "
                              "connection problem, or the node may have lost power.");
    case err::FrameRefused:
        return QStringLiteral("The target node is having trouble loading the data that is being transferred.  This "
                              "might be caused by a malfunction internal to the node, or there might be a physical "
                              "connection problem.");
    default: return {};
    }
}

QString advice(const ExplanationContext &context)
{
    const ExplanationCaptions &c = context.captions;
    // The first sentence is always present and ends in two spaces so that the second follows it as
    // in the other texts.
    QString text = QStringLiteral("Please check all physical connections between this computer and the node, "
                                  "including network cables, connectors, and the Transceiver.  ");
    // At baud code 1 with buffer size 0 the text points to the log. Any other pair, for example
    // baud code 1 with buffer size 2, suggests a lower baud rate or a buffer slid towards the safe
    // end instead.
    if (context.baudCode == 1 && context.bufferSize == 0) {
        text += QStringLiteral("You may also refer to the log file for details about this error by pressing F11 or "
                               "clicking the ") +
                CaptionText(c.infoMenu) + QStringLiteral(" menu and clicking ") + CaptionText(c.logItem) +
                QStringLiteral(".");
    } else {
        text += QStringLiteral("You may also retry the download at a safer setting by clicking the ") +
                CaptionText(c.settingsMenu) + QStringLiteral(" menu, clicking ") + CaptionText(c.downloadSettingsItem) +
                QStringLiteral(", and choosing a lower ") + CaptionText(c.baudRate) +
                QStringLiteral(" or sliding the ") + CaptionText(c.bufferSize) + QStringLiteral(" bar towards ") +
                CaptionText(c.safeEnd) + QStringLiteral(".");
    }
    return text;
}

} // namespace

// The last three captions are read from the settings dialog's model, so the advice names the same
// words the dialog shows.
ExplanationCaptions ExplanationCaptions::MainWindow()
{
    ExplanationCaptions c;
    c.portSection = QStringLiteral("Select the Communications Port");
    c.settingsMenu = QStringLiteral("Settings");
    c.downloadSettingsItem = QStringLiteral("Download settings...");
    c.infoMenu = QStringLiteral("Info");
    c.logItem = QStringLiteral("View Log File");
    c.baudRate = SettingsDialogModel::baudRateFrameCaption();
    c.bufferSize = SettingsDialogModel::bufferFrameCaption();
    c.safeEnd = SettingsDialogModel::bufferLowCaption();
    return c;
}

QString CaptionText(const QString &caption)
{
    QString text;
    // Everything from the first tab on is dropped before the accelerator marks are removed, and
    // the result is trimmed. For example, "&Download settings...\tF5" gives "Download
    // settings...", and "Save && &Exit" gives "Save & Exit". A single "&" at the very end is
    // dropped.
    const qsizetype tab = caption.indexOf(QLatin1Char('\t'));
    const QString visible = tab < 0 ? caption : caption.left(tab);
    text.reserve(visible.size());
    for (qsizetype i = 0; i < visible.size(); ++i) {
        if (visible[i] == QLatin1Char('&')) {
            // "&&" shows one "&"; a single "&" only marks the next letter.
            if (i + 1 < visible.size() && visible[i + 1] == QLatin1Char('&'))
                text += QLatin1Char('&'), ++i;
            continue;
        }
        text += visible[i];
    }
    return text.trimmed();
}

// A network-status ErrorCode with no case here, including 0, gives an empty string, meaning no
// explanation. Codes 16 and 17 name the support address, and codes 17 and 18 name the node type
// from the context.
QString ExplainNetworkStatusError(std::int32_t errorCode, const ExplanationContext &context)
{
    const QString &support = context.supportAddress;
    const QString &type = context.nodeTypeName;
    switch (errorCode) {
    case 1:
        return paragraphs({QStringLiteral("The Downloader program was unable to configure the Serial Transceiver to "
                                          "communicate with the network.  Please recycle power to the Transceiver "
                                          "and try the download again."),
                           QStringLiteral("If this error has occured a number of times in a row, please consider "
                                          "upgrading to the USB Transceiver.  Go to ") +
                               support + QStringLiteral(" for details.")});
    case 2:
        return paragraphs({QStringLiteral("Successful communication was established through the comm port to the "
                                          "Serial Transceiver, but no vehicle network was detected."),
                           QStringLiteral("Please make sure the Transceiver is correctly connected to a ORBIX network "
                                          "in a vehicle with the battery power ON.  Then recycle power to the "
                                          "Transceiver and try the download again.")});
    case 3:
        return paragraphs({QStringLiteral("No vehicle network was detected."),
                           QStringLiteral("Please make sure that the Serial Transceiver is receiving 12 Volts power, "
                                          "and has been properly plugged in to the comm port on your computer."),
                           batteryAdvice()});
    // The port section is named by its caption, so changing the caption changes this text without
    // an edit here.
    case 4:
        return paragraphs({QStringLiteral("No vehicle network was detected."),
                           QStringLiteral("Please make sure that the USB Transceiver has been properly installed and "
                                          "plugged in to a USB port on your computer."),
                           QStringLiteral("You can verify this by closing and restarting the Downloader program, and "
                                          "checking to see that the USB Transceiver is enabled and automatically "
                                          "selected (under ") +
                               CaptionText(context.captions.portSection) + QStringLiteral(")."),
                           batteryAdvice()});
    case 11:
        return paragraphs({QStringLiteral("There are multiple live nodes on the vehicle network with the same ID as "
                                          "the node you are targeting."),
                           QStringLiteral("Please remove one of the duplicate nodes from the vehicle network before "
                                          "re-trying the download.")});
    case 12:
        // The explicit QStringList lets "+" append sameIdClosing, giving four paragraphs, where a
        // braced list could not be concatenated.
        return paragraphs(QStringList{QStringLiteral("There is a live node on the vehicle network with the same ID as "
                                                     "the invalid node you are targeting."),
                                      QStringLiteral("The download has cancelled because multiple nodes with the same "
                                                     "ID number cannot co-exist on the same network.")} +
                          sameIdClosing());
    case 13:
        return paragraphs(QStringList{QStringLiteral("There is an invalidated node on the vehicle network in addition "
                                                     "to the live node you are targeting."),
                                      QStringLiteral("The download has cancelled because a node cannot be downloaded "
                                                     "when another invalidated node is present on the network.")} +
                          sameIdClosing());
    case 15:
        return paragraphs(
            {QStringLiteral("The Downloader program has lost control of the COM Port connection."), restartAdvice()});
    case 16:
        return paragraphs({QStringLiteral("The Downloader program was not able to configure the node's USB Port for a "
                                          "direct download."),
                           QStringLiteral("Please verify that the node's Bootloader is version 3.0 or higher, and the "
                                          "node's OS is version 3.00 or higher.  (The latest versions of software are "
                                          "available at ") +
                               support + QStringLiteral(".)"),
                           QStringLiteral("After obtaining the latest file(s), you will have to update the node "
                                          "through the ORBIX network using a different transceiver (such as a USB "
                                          "Transceiver).")});
    case 17:
        return paragraphs({QStringLiteral("The Downloader program does not support one or more features required to "
                                          "connect to the ") +
                               type + QStringLiteral(" USB Port for a direct download."),
                           QStringLiteral("Please verify that you are running the latest version of this Downloader "
                                          "program, as well as the latest version of the ") +
                               type +
                               QStringLiteral(" OS on the node.  (The latest versions of software are available "
                                              "at ") +
                               support + QStringLiteral(".)")});
    case 18:
        return paragraphs({QStringLiteral("The Downloader program does not support downloading other nodes on the "
                                          "network through a ") +
                               type + QStringLiteral(" Direct Node USB port connection."),
                           QStringLiteral("Please select a different port to complete this download.")});
    // -1 has a text of its own and is not the same as the default, which gives no text.
    case -1:
        return paragraphs({QStringLiteral("An error has occured that the Downloader program does not recognize.  "
                                          "Because of this, the download cannot continue."),
                           restartAdvice()});
    default: return {};
    }
}

QString ExplainTransferError(std::uint32_t number, const QString &description, const QString &extra,
                             const ExplanationContext &context)
{
    // Number 0 means there was no error, so there is nothing to explain.
    if (number == 0)
        return {};
    QString first;
    bool recognised = false;
    // Numbers below 0x80040300 are described from the message layer's table, using the given
    // description and extra text. Numbers from 0x80040300 up are looked up in transferSentence.
    if (number < 0x80040300u) {
        // The message layer's own words for the failure, with the reason from its table.
        first = describeCommsError(number, description, extra);
        recognised = !first.isEmpty() && !unknownCommsError(number);
    } else {
        first = transferSentence(number);
        recognised = !first.isEmpty();
    }
    // Either source may give nothing, and this generic sentence stands in for it.
    if (first.isEmpty())
        first = QStringLiteral("The download has failed.");
    // An unrecognised error gets its sentence alone, and a recognised one gets the advice as a
    // second paragraph. For example, FrameRefused gives its sentence plus the advice. 0x80040100
    // gives the layer's text without advice. An unlisted number at or above 0x80040300 gives "The
    // download has failed." alone.
    if (!recognised)
        return first;
    return paragraphs({first, advice(context)});
}

QString ExplainTransferError(const CommsError &error, const ExplanationContext &context)
{
    // The CommsError's number, description and extra text are passed to the overload above, so
    // both forms produce the same text.
    return ExplainTransferError(error.number(), error.description(), error.extra(), context);
}

} // namespace orbix
