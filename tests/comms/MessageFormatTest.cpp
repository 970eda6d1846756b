/*
 * Checks the ORBIX message encoding. A message packs a 10-bit number, the State and Extended flags
 * and 16 bits of data into one integer. It travels as a six-byte frame, which MsgFromFrame checks
 * and turns back into the same integer. A second view of the same bits splits it into command,
 * sub-field, flag and data. The last test covers how CommsError numbers become text, with and
 * without a lead-in, and how a re-raised error keeps its number and description while chaining its
 * source.
 */
#include "comms/OrbixMessage.h"
#include "platform/CommsError.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace orbix;

TEST(OrbixMessage, FramesOnTheWire)
{
    struct Case {
        int cmd;
        bool state, extended;
        int data;
        QByteArray frame;
    };
    // Each case is built, framed, decoded from the raw bytes and split back into fields, so
    // encoding and decoding are checked against each other as well as against the fixed frame.
    const Case cases[] = {
        {901, false, false, 5, QByteArray::fromHex("00AE140005C7")},         // ping node 5
        {902, true, false, 12345, QByteArray::fromHex("00AE1A303931")},      // ping reply, any node
        {905, true, true, 0xFFFF, QByteArray::fromHex("00AE27FFFFD3")},      // both flags, full data
        {0, true, false, 914 + 0x0201, QByteArray::fromHex("00A00205933A")}, // number 0
    };
    for (const auto &c : cases) {
        const OrbixMsg m = BuildMsg(c.cmd, c.state, c.extended, c.data);
        EXPECT_EQ(FrameOf(m).toHex(), c.frame.toHex()) << c.cmd;
        const auto raw = FrameBytes(m);
        EXPECT_EQ(MsgFromFrame(raw.data()), m);
        const MsgFields f = ExtractMsg(m);
        EXPECT_EQ(f.cmd, c.cmd);
        EXPECT_EQ(f.state, c.state);
        EXPECT_EQ(f.extended, c.extended);
        EXPECT_EQ(f.data, c.data & 0xFFFF);
    }
}

TEST(OrbixMessage, BuildMasksFieldsAndCommandViewSharesTheBits)
{
    // Number 1024 + 901 and data 0x10005 lose their bits above 10 and 16, so this builds the same
    // message as number 901 with data 5.
    EXPECT_EQ(BuildMsg(1024 + 901, false, false, 0x10005), BuildMsg(901, false, false, 5));
    // Command 240 with sub-field 0 is message number 960.
    EXPECT_EQ(MsgCmd(BuildCommandMsg(240, 0, false, 0)), 960);
    const OrbixMsg m = BuildCommandMsg(241, 5, true, 0x1234);
    const CommandFields c = ExtractCommandMsg(m);
    EXPECT_EQ(c.command, 241);
    EXPECT_EQ(c.subField, 5);
    EXPECT_TRUE(c.flag);
    EXPECT_EQ(c.data, 0x1234);
    EXPECT_EQ(MsgFromFrame(FrameBytes(m).data()), m);
}

TEST(OrbixMessage, WindowRejectsWhatIsNotAFrame)
{
    // Each array breaks the ping-5 frame of the first case in the way its name says, and
    // MsgFromFrame must return NoMsg for all three.
    const std::uint8_t badChecksum[] = {0x00, 0xAE, 0x14, 0x00, 0x05, 0xC8};
    const std::uint8_t badPreamble[] = {0x01, 0xAE, 0x14, 0x00, 0x05, 0xC7};
    const std::uint8_t badNibble[] = {0x00, 0xBE, 0x14, 0x00, 0x05, 0xD7};
    EXPECT_EQ(MsgFromFrame(badChecksum), NoMsg);
    EXPECT_EQ(MsgFromFrame(badPreamble), NoMsg);
    EXPECT_EQ(MsgFromFrame(badNibble), NoMsg);
}

TEST(CommsError, DescriptionsAndReraisedSources)
{
    struct Case {
        std::uint32_t number;
        QString leadIn, text;
    };
    // With a lead-in, the text is the lead-in, then "because", then the description with a
    // lower-case first letter; without one it is the description alone. An unknown number gives an
    // empty string even with a lead-in.
    const Case cases[] = {
        {0x80040103, "The data could not be sent",
         "The data could not be sent because the communication Port is not open."},
        {0x80040201, "", "No Transceiver object has been successfully initialized."},
        {0x80040240, "", "An unknown error has occurred."},
        {0x80040242, "you cannot pipe",
         "You cannot pipe because you are not logged on to the Remote Downloader network."},
        {0x80040999, "lead", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(describeCommsError(c.number, c.leadIn), c.text) << std::hex << c.number;

    // The modem's own words follow its reason. They travel in the error value, so a later
    // error (raised or not) never changes how an earlier one reads.
    CommsError noConfirmation(0, {}, {});
    try {
        raiseCommsError(0x80040186, "x", "src", "NO CARRIER");
    } catch (const CommsError &e) {
        noConfirmation = e;
    }
    try {
        raiseCommsError(0x80040186, "x", "src");
    } catch (const CommsError &e) {
        EXPECT_EQ(describeCommsError(e), "The modem did not receive a connection confirmation.");
    }
    EXPECT_EQ(describeCommsError(noConfirmation),
              "The modem did not receive a connection confirmation.  The modem reports: NO CARRIER.");
    // Re-raising keeps the modem's words, and a lead-in joins them in the same way as for a plain
    // number.
    EXPECT_EQ(describeCommsError(noConfirmation.reraisedFrom("outer"), "Dialling failed"),
              "Dialling failed because the modem did not receive a connection confirmation.  The modem reports: "
              "NO CARRIER.");
    EXPECT_EQ(describeCommsError(0x80040186), "The modem did not receive a connection confirmation.");
    EXPECT_EQ(describeCommsError(0x80040103, {}, "ignored"), "The communication Port is not open.")
        << "only the modem's confirmation quotes the extra text";

    const CommsError inner(0x80040102, "the COM Port failed to open", "App.CTransCOMPort.ITransceiver_PortOpen.Let");
    const CommsError outer = inner.reraisedFrom("App.CTransCOMPort.Connect");
    EXPECT_EQ(outer.number(), 0x80040102u);
    EXPECT_EQ(outer.description(), inner.description());
    // The outer source comes first, and the inner one follows in brackets.
    EXPECT_EQ(outer.source(), "App.CTransCOMPort.Connect [App.CTransCOMPort.ITransceiver_PortOpen.Let]");
}
