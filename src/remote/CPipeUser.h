#pragma once

#include <QString>

#include <memory>

namespace orbix {

// One user logged on to the Remote Downloader network.
class CPipeUser {
public:
    QString UserName;
    QString ClientID = QStringLiteral("-1"); // decimal
    QString ClientIP;                        // up to 15 characters
    QString userFlags;                       // 10 characters; the first is "+" while the user is in a pipe

    bool IsPiped() const { return userFlags.startsWith(QLatin1Char('+')); }
    QString key() const { return QStringLiteral("ID") + ClientID; }
    void CopyTo(CPipeUser &copy) const { copy = *this; }
    std::shared_ptr<CPipeUser> GetCopy() const { return std::make_shared<CPipeUser>(*this); }
    void setPiped(bool piped)
    {
        if (userFlags.isEmpty())
            userFlags = QStringLiteral("-         ");
        userFlags[0] = piped ? QLatin1Char('+') : QLatin1Char('-');
    }
};

using PipeUserPtr = std::shared_ptr<CPipeUser>;

} // namespace orbix
