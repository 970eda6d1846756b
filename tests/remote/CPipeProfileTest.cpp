// A connection profile: which of its fields keep it from being used, and its key in a collection.
#include "remote/CPipeProfile.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>

using namespace orbix;

namespace {

// Tests CPipeProfile's Validate() and key() from tables. Each row starts from usable(), a profile
// with every field filled, changes one or two fields and checks the result. As the rows show,
// Validate() returns a bit mask (1 user name, 2 logon ID, 4 server name, 8 port), and key() puts
// "ID" in front of a UniqueID made only of digits and returns any other unchanged.
CPipeProfile usable()
{
    CPipeProfile p;
    p.UserName = QStringLiteral("Workshop");
    p.LogonID = QStringLiteral("tech-07");
    p.ServerName = QStringLiteral("relay.example.net");
    p.ServerPort = 48051;
    p.UniqueID = QStringLiteral("{3F2504E0-4F89-11D3-9A0C-0305E82C3301}");
    return p;
}

TEST(CPipeProfile, ValidateMarksEachFieldThatCannotBeUsed)
{
    struct Row {
        const char *what;
        std::function<void(CPipeProfile &)> change;
        int errors;
    };
    // Blank or whitespace-only names count as empty, spaces around a real name do not, ports count
    // only from 1 to 65535, and an empty UniqueID is not an error.
    const Row rows[] = {
        {"every field usable", [](CPipeProfile &) {}, 0},
        {"user name empty", [](CPipeProfile &p) { p.UserName.clear(); }, 1},
        {"logon ID empty", [](CPipeProfile &p) { p.LogonID.clear(); }, 2},
        {"server name empty", [](CPipeProfile &p) { p.ServerName.clear(); }, 4},
        {"port 0", [](CPipeProfile &p) { p.ServerPort = 0; }, 8},
        {"port 1", [](CPipeProfile &p) { p.ServerPort = 1; }, 0},
        {"port 65535", [](CPipeProfile &p) { p.ServerPort = 65535; }, 0},
        {"port 65536", [](CPipeProfile &p) { p.ServerPort = 65536; }, 8},
        {"port 70000", [](CPipeProfile &p) { p.ServerPort = 70000; }, 8},
        {"port -1", [](CPipeProfile &p) { p.ServerPort = -1; }, 8},
        {"port INT_MIN", [](CPipeProfile &p) { p.ServerPort = INT_MIN; }, 8},
        {"user name of spaces", [](CPipeProfile &p) { p.UserName = QStringLiteral("   "); }, 1},
        {"logon ID of a tab", [](CPipeProfile &p) { p.LogonID = QStringLiteral("\t"); }, 2},
        {"server name of spaces", [](CPipeProfile &p) { p.ServerName = QStringLiteral("  "); }, 4},
        {"names with spaces around them", [](CPipeProfile &p) { p.UserName = QStringLiteral(" Ann "); }, 0},
        {"no unique ID yet (a new profile)", [](CPipeProfile &p) { p.UniqueID.clear(); }, 0},
        {"user name and port", [](CPipeProfile &p) { p.UserName.clear(), p.ServerPort = 0; }, 1 | 8},
        {"logon ID and server name", [](CPipeProfile &p) { p.LogonID.clear(), p.ServerName.clear(); }, 2 | 4},
        {"a profile made empty", [](CPipeProfile &p) { p = CPipeProfile(); }, 1 | 2 | 4 | 8},
    };
    // Each row starts from a fresh usable profile, so a row's change never carries into the next.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        CPipeProfile p = usable();
        r.change(p);
        // Several bad fields combine their bits, and a profile reset to its defaults gets all
        // four.
        EXPECT_EQ(p.Validate(), r.errors);
    }
}

TEST(CPipeProfile, KeyOfANumericUniqueIDIsPrefixed)
{
    struct Row {
        const char *what;
        const char *uniqueID;
        const char *key;
    };
    // Only a string of digits gets the prefix: a sign, a leading space, a decimal point, a letter
    // or digits of another script leave it as it is, and an empty ID stays empty.
    const Row rows[] = {
        {"digits", "123", "ID123"},
        {"made from the date and time", "20247514300700042", "ID20247514300700042"},
        {"one digit", "0", "ID0"},
        {"a GUID", "{3F2504E0-4F89-11D3-9A0C-0305E82C3301}", "{3F2504E0-4F89-11D3-9A0C-0305E82C3301}"},
        {"none", "", ""},
        {"digits and a letter", "12a", "12a"},
        {"a negative number", "-5", "-5"},
        {"digits after a space", " 12", " 12"},
        {"a decimal fraction", "1.5", "1.5"},
        {"digits of another script", "\u0661\u0662", "\u0661\u0662"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        CPipeProfile p = usable();
        p.UniqueID = QString::fromUtf8(r.uniqueID);
        EXPECT_EQ(p.key(), QString::fromUtf8(r.key));
    }
}

} // namespace
