/*
 * Derives a profile's collection key and checks its fields before use.
 */
#include "remote/CPipeProfile.h"

#include <algorithm>

namespace orbix {

namespace {

bool allDecimalDigits(const QString &text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(),
                                          [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

bool blank(const QString &text)
{
    return text.trimmed().isEmpty();
}

} // namespace

QString CPipeProfile::key() const
{
    // A UniqueID of 12345 becomes ID12345; a braced GUID is kept as it is.
    return allDecimalDigits(UniqueID) ? QStringLiteral("ID") + UniqueID : UniqueID;
}

int CPipeProfile::Validate() const
{
    // A blank user name with port 0 gives 1 | 8 = 9.
    int errors = 0;
    if (blank(UserName))
        errors |= UserNameEmpty;
    if (blank(LogonID))
        errors |= LogonIDEmpty;
    if (blank(ServerName))
        errors |= ServerNameEmpty;
    if (ServerPort < kMinServerPort || ServerPort > kMaxServerPort)
        errors |= ServerPortInvalid;
    return errors;
}

} // namespace orbix
