#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace orbix {

// Node type code: what a node reports and what every file carries. 254 stands for "no node
// type" (no file selected, or the target's type not yet known).
constexpr int NoNodeType = 254;
// Codes the program treats specially.
constexpr int NodeTypeLumen = 1;
constexpr int NodeTypeLumenIII = 7;
constexpr int NodeTypeLumenIV = 15;
constexpr int NodeTypeTitan05 = 19;
// The highest code this program knows by itself; the Node OS store may know more.
constexpr int BuiltInUpperNodeType = 22;

inline const QString UnknownNodeTypeName = QStringLiteral("(Unknown Node Type)");

// What the program knows about each node type without the Node OS store.
QString BuiltInNodeTypeName(int code);
bool BuiltInHasOwnNodeOS(int code);
bool BuiltInSecondFlag(int code);

// Node OS file name prefix of a type ("ox7231" for a Lumen III); empty for a type without one.
// ".bin" is appended only when asked and only to a non-empty prefix.
QString OSFilePrefix(int code, bool withExtension);

// Types that run another type's Node OS (4 runs 1's, 9 runs 0's, 12 runs 7's): every Node OS
// lookup goes through this first.
int OSFamily(int code);

// A build whose version comments mention "beta" shows the types still in development.
bool IsBetaBuild(const QString &versionComments);

// The per-type names and flags, built-in values first, which the Node OS store may override
// and extend from its file. Lookups outside the arrays fall back to the built-in values.
class NodeTypeTable {
public:
    NodeTypeTable();

    // Highest code the arrays cover.
    int upperCode() const { return int(m_names.size()) - 1; }
    // Extends the arrays up to the code with built-in values (never shrinks).
    void growTo(int code);

    QString name(int code) const;
    bool hasOwnNodeOS(int code) const;
    bool secondFlag(int code) const;

    void setName(int code, const QString &name);
    // The second flag never stays set on a type without its own Node OS.
    void setFlags(int code, bool ownNodeOS, bool secondFlag);

    // Types shown in the Node OS versions dialog and checked at start: those that own their
    // Node OS family and have a name; Titan-LX2 (20) and 21 only in a beta build.
    bool listedInNodeOSTable(int code, bool betaBuild) const;

private:
    std::vector<QString> m_names;
    std::vector<bool> m_ownNodeOS;
    std::vector<bool> m_secondFlag;
};

// "6.02", "2.05  (*unreleased development version*)", "3.10  (Beta 004)".
QString VersionText(int major, int minor, int beta = 0);
bool VersionAtLeast(int major1, int minor1, int major2, int minor2);
bool VersionAtLeast(int major1, int minor1, int beta1, int major2, int minor2, int beta2);
// High byte "." low byte, no leading zeros: 0x0A05 reads "10.5", 263 reads "1.7".
QString ShortVersionText(std::uint16_t value);

} // namespace orbix
