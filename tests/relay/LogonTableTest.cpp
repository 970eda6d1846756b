// Who may log on: the logons file, and the relay that holds one.
#include "orbixrelay/LogonTable.h"
#include "relay/RelayFixture.h"
#include "support/Tables.h"

using namespace orbix;
using namespace orbix::test;

namespace {

// Two entries follow a comment line and a blank line. The first hash is in upper-case hex followed
// by two spaces, and the second is in lower case followed by a tab. So Parse must skip both kinds
// of line, read hex in either case, and allow any run of blanks before a name that itself may hold
// a space.
QString logonsText()
{
    return QStringLiteral("# bench logons\n\n%1  Alice\n%2\tBench Two\n")
        .arg(sha256Hex("alice-logon").toUpper(), sha256Hex("bench-logon"));
}

TEST(LogonTable, ALogonsFileBindsEachIdToItsName)
{
    QString error;
    const std::optional<relay::LogonTable> table = relay::LogonTable::Parse(logonsText(), &error);
    ASSERT_TRUE(table) << error.toStdString();
    // A table read from a file turns away IDs it does not list, unlike LogonTable::Open(), with
    // which the relay tests log on under any ID.
    EXPECT_FALSE(table->open());
    EXPECT_EQ(table->size(), 2u);
    EXPECT_EQ(table->nameFor(relay::LogonHash(QStringLiteral("alice-logon"))), QStringLiteral("Alice"));
    EXPECT_EQ(table->nameFor(relay::LogonHash(QStringLiteral("bench-logon"))), QStringLiteral("Bench Two"));
    // Changing one letter of the logon ID gives a different hash, so no name is found.
    EXPECT_EQ(table->nameFor(relay::LogonHash(QStringLiteral("alice-logoN"))), std::nullopt);
    EXPECT_EQ(table->nameFor(QByteArray(32, '\0')), std::nullopt);
}

struct BadFile {
    const char *name;
    QString text;
    const char *error;
};
// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const BadFile &c, std::ostream *os)
{
    *os << c.name;
}

class LogonTableErrors : public ::testing::TestWithParam<BadFile> {};

TEST_P(LogonTableErrors, ABadLineIsNamed)
{
    QString error;
    EXPECT_FALSE(relay::LogonTable::Parse(GetParam().text, &error));
    EXPECT_EQ(error, QString::fromUtf8(GetParam().error));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LogonTableErrors,
    ::testing::Values(
        BadFile{"NoName", QStringLiteral("# x\n") + sha256Hex("a"), "line 2: a SHA-256 and a display name are needed"},
        BadFile{"ShortHash", QStringLiteral("abcdef Alice"), "line 1: the SHA-256 is not 64 hex digits"},
        BadFile{"NotHex", QString(64, QLatin1Char('g')) + QStringLiteral(" Alice"),
                "line 1: the SHA-256 is not 64 hex digits"},
        BadFile{"ControlInName", sha256Hex("a") + QStringLiteral(" Al\u0007ice"),
                "line 1: the display name is empty, too long or holds a control character"},
        BadFile{"LongName", sha256Hex("a") + QLatin1Char(' ') + QString(51, QLatin1Char('n')),
                "line 1: the display name is empty, too long or holds a control character"},
        BadFile{"NameTwice", sha256Hex("a") + QStringLiteral(" Alice\n") + sha256Hex("b") + QStringLiteral(" alice"),
                "line 2: the display name alice is given twice"}),
    CaseName());

// SameBytes is false for a difference at the first byte, at the last byte, or in length, and two
// empty arrays count as equal.
TEST(LogonTable, BytesAreEqualOnlyWhenAllAre)
{
    EXPECT_TRUE(relay::SameBytes("abc", "abc"));
    EXPECT_FALSE(relay::SameBytes("abc", "abd"));
    EXPECT_FALSE(relay::SameBytes("abc", "xbc"));
    EXPECT_FALSE(relay::SameBytes("abc", "abcd"));
    EXPECT_TRUE(relay::SameBytes({}, {}));
}

class RelayWithLogons : public RelayFixture {
protected:
    // Parse is dereferenced unchecked; the first test shows that this text parses.
    RelayWithLogons() : RelayFixture(*relay::LogonTable::Parse(logonsText(), nullptr)) {}
};

TEST_F(RelayWithLogons, OnlyAKnownIdWithItsOwnNameLogsOn)
{
    struct Case {
        QByteArray logonId;
        QByteArray name;
        bool accepted;
        const char *why;
    };
    // The rows run in order and build on each other. The four refused rows take no ID, so the
    // first accepted logon gets 1. The kind in brackets is not part of the name compared, so the
    // last row's plain Alice clashes with the Alice [Downloader] of row five.
    const std::vector<Case> cases = {
        {"nobody", "Alice", false, "unknown logon ID"},
        {"alice-logo", "Alice", false, "a prefix of a known ID"},
        {"alice-logon", "Bench Two", false, "another ID's name"},
        {"alice-logon", "Mallory [Downloader]", false, "a name of its own choosing"},
        {"alice-logon", "Alice [Downloader]", true, "its name, with the kind of program"},
        {"bench-logon", "Bench Two", true, "its name"},
        {"alice-logon", "Alice", false, "the name is logged on already"},
    };
    std::vector<std::unique_ptr<RawClient>> kept;
    for (const Case &k : cases) {
        auto c = client();
        const std::optional<qint32> id = c->logOn(k.logonId, k.name);
        // The relay answers every logon attempt; a refusal carries an ID that is not above zero.
        ASSERT_TRUE(id.has_value()) << k.why;
        EXPECT_EQ(*id > 0, k.accepted) << k.why;
        // Gives the relay time to close a refused connection before closed is checked.
        host.advance(0.05);
        EXPECT_EQ(c->closed, !k.accepted) << k.why;
        if (k.accepted)
            kept.push_back(std::move(c)); // stays logged on for the next rows
    }
    EXPECT_EQ(relay.loggedOn(), (std::vector<std::int32_t>{1, 2}));
}

} // namespace
