// Which message-list lines report an error, which say the far side fell silent, and the reason a
// failed download names, over lines the program really shows.
#include "log/MessageKinds.h"

#include <gtest/gtest.h>

using namespace orbix;

namespace {

// One table drives all three functions. An error line is recognised either by a leading marker
// ("Error:", "!Error:", ">>", "Error -", "Warning:") or by certain wordings with no marker. A
// marked line's reason drops the marker and the space after it. "Cannot invalidate node:" is kept
// as part of the reason. Notes, progress lines and a mount failure followed by "Retrying" are not
// errors.
TEST(MessageKinds, ErrorAndLostLines)
{
    struct Case {
        const char *line;
        bool error;
        bool lost;
        const char *reason; // the line without its marker
    };
    // Every row marked lost is also marked an error. Lost rows say the far side stopped answering:
    // a bootloader that did not respond, unrecoverable data loss, lost communication with the
    // bootloader, or no reply from a live node. "COM Port access has been lost!" is an error, but
    // the table does not count it as lost.
    const Case cases[] = {
        // Marked as errors.
        {"Error: Live node is a Titan; expected a Compact 16", true, false,
         "Live node is a Titan; expected a Compact 16"},
        {"!Error: Passthrough mode failed.", true, false, "Passthrough mode failed."},
        {">> Bootloader responded to frame 3 request with an unexpected reply...", true, false,
         "Bootloader responded to frame 3 request with an unexpected reply..."},
        {"Error - Source file is not found!  Download cannot continue.", true, false,
         "Source file is not found!  Download cannot continue."},
        {"Error: Bootloader did not respond to frame request.", true, true,
         "Bootloader did not respond to frame request."},
        {">> Data loss was unrecoverable - the download must be aborted.", true, true,
         "Data loss was unrecoverable - the download must be aborted."},
        {"Cannot invalidate node: Multiple bootloaders present on network.", true, false,
         "Cannot invalidate node: Multiple bootloaders present on network."},
        {"Warning: The node did not confirm frame(s) 3.1.5.  Its data may be incomplete: download the file again.",
         true, false, "The node did not confirm frame(s) 3.1.5.  Its data may be incomplete: download the file again."},
        // The steps' own words for giving up or refusing.
        {"Communication with bootloader has been lost.", true, true, "Communication with bootloader has been lost."},
        {"Live system detected, but no reply from node 12", true, true,
         "Live system detected, but no reply from node 12"},
        {"Node 5 could not be mounted.", true, false, "Node 5 could not be mounted."},
        {"Node 5 did not accept the invalidation.", true, false, "Node 5 did not accept the invalidation."},
        {"Node 2 was not detected in the system.", true, false, "Node 2 was not detected in the system."},
        {"Node 2 was not detected in the system.  However, there is an invalidated Lumen III node already in the "
         "system.",
         true, false,
         "Node 2 was not detected in the system.  However, there is an invalidated Lumen III node already in the "
         "system."},
        {"A Lumen III Node 4 was found, but the invalidate process failed.", true, false,
         "A Lumen III Node 4 was found, but the invalidate process failed."},
        {"Unable to open comm port!", true, false, "Unable to open comm port!"},
        {"COM Port access has been lost!  Download aborted.", true, false,
         "COM Port access has been lost!  Download aborted."},
        {"Downloads through a modem are not available in this version yet: no data was sent.", true, false,
         "Downloads through a modem are not available in this version yet: no data was sent."},
        {"The download process has been cancelled.", true, false, "The download process has been cancelled."},
        {"A whole system is programmed through the Serial Transceiver or the USB Transceiver only: no data was sent.",
         true, false,
         "A whole system is programmed through the Serial Transceiver or the USB Transceiver only: no data was sent."},
        // The way of a download, notes and warnings that go on.
        {"Begin Download...", false, false, "Begin Download..."},
        {"Done.", false, false, "Done."},
        {"No ACK for 115200 baud rate.", false, false, "No ACK for 115200 baud rate."},
        {"Note: Your Serial Transceiver only supports a baud rate up to 57600.", false, false,
         "Note: Your Serial Transceiver only supports a baud rate up to 57600."},
        {"The download will try to continue assuming the Transceiver's power has not been recycled.", false, false,
         "The download will try to continue assuming the Transceiver's power has not been recycled."},
        {"** Download cancelled by user **", false, false, "** Download cancelled by user **"},
        {"Node 5 could not be mounted. Retrying", false, false, "Node 5 could not be mounted. Retrying"},
    };
    // Each row checks all three functions on the same line. The raw line is streamed after each
    // expectation, so a failure names its row.
    for (const Case &c : cases) {
        const QString line = QString::fromLatin1(c.line);
        EXPECT_EQ(IsErrorMessage(line), c.error) << c.line;
        EXPECT_EQ(IsLostCommunication(line), c.lost) << c.line;
        EXPECT_EQ(WithoutErrorMarker(line), QString::fromLatin1(c.reason)) << c.line;
    }
}

// In these cases a sentence ends at a full stop followed by white space, or at a line break,
// whichever comes first. Surrounding spaces are trimmed. In "frame(s) 3.1.5.  Its", the stops
// inside 3.1.5 are followed by digits and do not end the sentence. The stop after the final 5 is
// followed by spaces and does end it. A text with no stop ends at its first line break, and an
// empty text gives an empty result.
TEST(MessageKinds, FirstSentence)
{
    const struct {
        const char *text, *first;
    } cases[] = {
        {"No vehicle network was detected.\n\nPlease make sure that the USB Transceiver has been properly installed.",
         "No vehicle network was detected."},
        {"The target node is having trouble loading the data that is being transferred.  This might be caused by a "
         "malfunction.",
         "The target node is having trouble loading the data that is being transferred."},
        // A full stop inside a version or a frame's position ends no sentence.
        {"The node did not confirm frame(s) 3.1.5.  Its data may be incomplete.",
         "The node did not confirm frame(s) 3.1.5."},
        {"A line without a full stop\nand a second line", "A line without a full stop"},
        {"  Only one  ", "Only one"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FirstSentence(QString::fromLatin1(c.text)), QString::fromLatin1(c.first)) << c.text;
}

} // namespace
