/*
 * Holds the built-in facts about each node type code, the table through which the Node OS store
 * can override them, and version formatting and comparison. The constant Rows array, indexed by
 * code, gives names and OS file prefixes. rowOf guards its range, so codes outside 0..22 read as
 * unknown with an empty prefix. NodeTypeTable starts as a copy of the built-in names and flags for
 * codes 0..22 and grows when a setter names a higher code. Its getters fall back to the built-in
 * functions for codes its arrays don't cover.
 */
#include "files/NodeTypes.h"

#include <array>

namespace orbix {

namespace {

struct BuiltInRow {
    const char *name; // nullptr: no row for this code
    const char *prefix;
    int family;
    bool ownNodeOS;
};

// Indexed by code, so row order must match the codes: row 7 is Lumen III, as NodeTypeLumenIII
// says. Rows with a nullptr name read as UnknownNodeTypeName. Several rows share a prefix, such as
// 1 and 4 with "oxlu", so a prefix alone does not pick one type.
constexpr std::array<BuiltInRow, BuiltInUpperNodeType + 1> Rows = {{
    {"Titan", "oxti", 0, true},
    {"Lumen", "oxlu", 1, true},
    {"Compact 12", "oxcp", 2, true},
    {"CAN Bridge", "oxbr", 3, true},
    {"Monochrome Lumen II", "oxlu", 1, true},
    {"Compact 16", "ox7020", 5, true},
    {"Cabin Climate Unit", "", 6, false},
    {"Lumen III", "ox7231", 7, true},
    {"Hoist Controller", "", 8, false},
    {"Titan-04", "oxti", 0, true},
    {"Block 24", "ox7030", 10, true},
    {"Trip Data Logger", "ox7444", 11, true},
    {"Lumen III Touch", "ox7231", 7, true},
    {"Carver Panel (Front)", "ox[CF]", 13, true},
    {"Carver Panel (Rear)", "ox[CR]", 14, true},
    {"Lumen IV", "ox7241", 15, true},
    {"Titan-LX", "ox7060", 16, true},
    {"Block 24 with CAN", "ox7030x2", 17, true},
    {nullptr, "", 18, true},
    {"Titan-05", "ox7000x2", 19, true},
    {"Titan-LX2", "", 20, true},
    {nullptr, "", 21, true},
    {"Titan LX 1.7", "ox7060x3", 22, true},
}};

// Gives nullptr for negative codes and for any code above BuiltInUpperNodeType, for example 254.
const BuiltInRow *rowOf(int code)
{
    if (code < 0 || code >= int(Rows.size()))
        return nullptr;
    return &Rows[std::size_t(code)];
}

} // namespace

QString BuiltInNodeTypeName(int code)
{
    const BuiltInRow *row = rowOf(code);
    return row && row->name ? QString::fromLatin1(row->name) : UnknownNodeTypeName;
}

bool BuiltInHasOwnNodeOS(int code)
{
    // Is true for every code outside the table as well, such as 254 or 30; only 6 and 8 answer
    // false.
    return code != 6 && code != 8;
}

bool BuiltInSecondFlag(int code)
{
    // Is true for 0 to 5 and for 9. The table also requires its own Node OS before storing it, and
    // all of these codes have one.
    return (code >= 0 && code <= 5) || code == 9;
}

QString OSFilePrefix(int code, bool withExtension)
{
    const BuiltInRow *row = rowOf(code);
    QString prefix = row ? QString::fromLatin1(row->prefix) : QString();
    // The empty check keeps ".bin" off unknown types: OSFilePrefix(7, true) is "ox7231.bin", while
    // OSFilePrefix(6, true) stays "".
    if (withExtension && !prefix.isEmpty())
        return prefix + QStringLiteral(".bin");
    return prefix;
}

int OSFamily(int code)
{
    switch (code) {
    case 4: return 1;
    case 9: return 0;
    case 12: return 7;
    // Every other code, unknown ones included, is its own family; listedInNodeOSTable relies on
    // this to drop 4, 9 and 12.
    default: return code;
    }
}

bool IsBetaBuild(const QString &versionComments)
{
    // The test ignores case and matches inside words, so "Beta", "BETA" and "alphabeta" all count.
    return versionComments.toLower().contains(QStringLiteral("beta"));
}

NodeTypeTable::NodeTypeTable()
{
    growTo(BuiltInUpperNodeType);
}

void NodeTypeTable::growTo(int code)
{
    // Starts one past the current top, so a covered code adds nothing. setName(30, ...) fills
    // 23..29 with built-in values: an unknown name, own Node OS true and second flag false.
    for (int c = upperCode() + 1; c <= code; ++c) {
        m_names.push_back(BuiltInNodeTypeName(c));
        m_ownNodeOS.push_back(BuiltInHasOwnNodeOS(c));
        // Stores the second flag only together with own Node OS, the same rule that setFlags
        // keeps.
        m_secondFlag.push_back(BuiltInSecondFlag(c) && BuiltInHasOwnNodeOS(c));
    }
}

QString NodeTypeTable::name(int code) const
{
    if (code >= 0 && code <= upperCode())
        return m_names[std::size_t(code)];
    return BuiltInNodeTypeName(code);
}

bool NodeTypeTable::hasOwnNodeOS(int code) const
{
    if (code >= 0 && code <= upperCode())
        return m_ownNodeOS[std::size_t(code)];
    return BuiltInHasOwnNodeOS(code);
}

bool NodeTypeTable::secondFlag(int code) const
{
    if (code >= 0 && code <= upperCode())
        return m_secondFlag[std::size_t(code)];
    return BuiltInSecondFlag(code) && BuiltInHasOwnNodeOS(code);
}

void NodeTypeTable::setName(int code, const QString &name)
{
    // Negative codes are ignored; growTo makes the index valid before the write.
    if (code < 0)
        return;
    growTo(code);
    m_names[std::size_t(code)] = name;
}

void NodeTypeTable::setFlags(int code, bool ownNodeOS, bool second)
{
    if (code < 0)
        return;
    growTo(code);
    m_ownNodeOS[std::size_t(code)] = ownNodeOS;
    m_secondFlag[std::size_t(code)] = ownNodeOS && second;
}

bool NodeTypeTable::listedInNodeOSTable(int code, bool betaBuild) const
{
    // Rejects the codes that run another family's OS, and any code still named
    // UnknownNodeTypeName, such as 18 unless the store has renamed it.
    if (OSFamily(code) != code || name(code) == UnknownNodeTypeName)
        return false;
    if (code == 20 || code == 21)
        return betaBuild;
    return true;
}

QString VersionText(int major, int minor, int beta)
{
    // The minor is padded to two digits, so VersionText(2, 5) gives "2.05". A beta is padded to
    // three, so 4 gives "  (Beta 004)". 255 gets the development note instead.
    QString text = QStringLiteral("%1.%2").arg(major).arg(minor, 2, 10, QLatin1Char('0'));
    if (beta == 255)
        text += QStringLiteral("  (*unreleased development version*)");
    else if (beta != 0)
        text += QStringLiteral("  (Beta %1)").arg(beta, 3, 10, QLatin1Char('0'));
    return text;
}

bool VersionAtLeast(int major1, int minor1, int major2, int minor2)
{
    return major1 > major2 || (major1 == major2 && minor1 >= minor2);
}

bool VersionAtLeast(int major1, int minor1, int beta1, int major2, int minor2, int beta2)
{
    if (major1 != major2)
        return major1 > major2;
    if (minor1 != minor2)
        return minor1 > minor2;
    // The beta is compared as a plain number, so (2, 5, 0) counts below (2, 5, 3), and beta 255
    // ranks above every other beta.
    return beta1 >= beta2;
}

QString ShortVersionText(std::uint16_t value)
{
    return QStringLiteral("%1.%2").arg(value >> 8).arg(value & 0xFF);
}

} // namespace orbix
