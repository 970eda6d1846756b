#pragma once

#include <QString>

namespace orbix {

// Text that comes from outside the program, from a device or a peer (a modem's reply, a module's
// version, a user's name, chat, a relay's log line), made safe to show in a widget, a log or a
// terminal: every C0 control character (U+0000 to U+001F, CR, LF, TAB and ESC among them), DEL
// (U+007F) and every C1 control character (U+0080 to U+009F) becomes "?". Everything else stays
// as it came, accented letters and other scripts included, so a peer can neither break a line,
// move the cursor nor send a terminal an escape sequence.
QString PlainOutsideText(const QString &text);

} // namespace orbix
