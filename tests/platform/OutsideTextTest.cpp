// Text from a device or a peer reaches a widget, a log or a terminal with its control characters
// replaced, and with everything else as it came.
#include "platform/OutsideText.h"

#include <gtest/gtest.h>

#include <string>

using namespace orbix;
using namespace std::string_literals;

namespace {

TEST(OutsideText, ReplacesControlCharactersOnly)
{
    struct Row {
        const char *what;
        std::u16string in, out;
    };
    const Row rows[] = {
        {"CR LF in a reply", u"A\r\nB"s, u"A??B"s},
        {"an escape sequence", u"\x1b[2J"s, u"?[2J"s},
        {"TAB", u"a\tb"s, u"a?b"s},
        {"a lone NUL", u"\0"s, u"?"s},
        {"NUL inside a name", u"Bob\0Eve"s, u"Bob?Eve"s},
        {"NEL (U+0085)", u"\u0085"s, u"?"s},
        {"U+001F, the last C0", u"\u001F"s, u"?"s},
        {"space stays", u" "s, u" "s},
        {"U+007E stays", u"~"s, u"~"s},
        {"DEL (U+007F)", u"\u007F"s, u"?"s},
        {"U+0080, the first C1", u"\u0080"s, u"?"s},
        {"U+009F, the last C1", u"\u009F"s, u"?"s},
        {"no-break space (U+00A0) stays", u"\u00A0"s, u"\u00A0"s},
        {"accented letters stay", u"é"s, u"é"s},
        {"other scripts and characters beyond the BMP stay", u"Jörg 日本 \U0001F600"s, u"Jörg 日本 \U0001F600"s},
        {"nothing", u""s, u""s},
        {"a whole line of them", u"\x1b]0;title\x07\r\n\x9b"s, u"?]0;title????"s},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(PlainOutsideText(QString::fromStdU16String(r.in)).toStdU16String(), r.out);
    }
}

} // namespace
