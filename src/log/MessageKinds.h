#pragma once

#include <QString>

namespace orbix {

// Which lines of the message list report an error, so that a front end can make a failure stand
// out (the window draws them in its error colour, orbix-cli -q keeps only them) and a failed
// download can name its reason.
//
// An error line begins with "Error", "!Error", ">> ", "Cannot " or "Download failed: ", or it is
// one of the lines with which a step gives up or refuses (the network not found, the bootloader
// silent or refusing, the port lost, a configuration or a Design the node does not take).
bool IsErrorMessage(const QString &line);

// The error line says that the far side stopped answering (rather than refusing something): the
// line a Serial Transceiver left in passthrough at another speed produces.
bool IsLostCommunication(const QString &line);

// The line as a reason: without the marker it begins with ("Error: ", "!Error: ", ">> ",
// "Error - ", "Warning: ").
QString WithoutErrorMarker(const QString &line);

// The text up to and including its first sentence's full stop (or its first line), trimmed.
QString FirstSentence(const QString &text);

} // namespace orbix
