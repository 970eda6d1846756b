#pragma once

#include "remote/CPipeProfile.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

namespace orbix {

class IUserPrompts;

// The profiles in the order the user sees them; a profile's key() is unique among them.
using ProfileCollection = QList<CPipeProfile>;

// The profile whose key() is key, or null.
const CPipeProfile *FindProfileByKey(const ProfileCollection &profiles, const QString &key);
// The first profile named name (spaces around either are ignored), or null.
const CPipeProfile *FindProfileByName(const ProfileCollection &profiles, const QString &name);
// By key first, then by name: what a user types to choose a profile.
const CPipeProfile *FindProfile(const ProfileCollection &profiles, const QString &keyOrName);

// A new profile's UniqueID: a GUID as Windows prints it (38 characters, braces, upper case),
// or DateTimeUniqueID when no GUID can be made.
QString NewUniqueID();
// The UniqueID made from the time: four-digit year, day of the year (not padded), hours,
// minutes and seconds (two digits each), then random (0..9999) as four digits.
QString DateTimeUniqueID(const QDateTime &when, int random);
// A name as it may stand as a subkey: "\" and "/" (both separate levels) become "_".
QString SubkeyName(const QString &name);

// The connection profiles kept for the user: the group "Profiles" of the settings
// ("Arvent Systems", "RemoteServer"): the registry on Windows, a file elsewhere. One subkey per
// profile, named by its UniqueID, holding "UserName", "LogonID", "ServerName", "ServerPort" and
// beside them "Tls", "TlsPin", "Insecure".
//
// The file holds logon IDs: after every save it is readable by its owner only, in a folder only
// the owner may enter. A save deletes only the subkeys of profiles loaded here that the collection
// no longer has, so a profile another running copy of the program added meanwhile survives.
class ProfileStore {
public:
    // file: the settings file to use (tests, hand-written stores); empty: the user's own.
    // prompts shows the box when the store cannot be used; null: nobody is told.
    explicit ProfileStore(IUserPrompts *prompts, QString file = QString());

    // Every profile in the store, the values it lacks empty or 0; those found later with a key
    // already taken are left out. False, with the box shown and nothing loaded, when the store
    // cannot be opened.
    bool Load(ProfileCollection &profiles);

    // Writes the collection: a profile without a UniqueID gets one (written back into it),
    // deleted profiles lose their subkeys. False, with the box shown and nothing saved, when the
    // store cannot be opened or written.
    bool Save(ProfileCollection &profiles);

    // Writes this one profile's values and nothing else (an answer remembered at use).
    bool SaveProfile(CPipeProfile &profile);

    // Where the profiles are: the file, or the registry key on Windows.
    QString location() const;
    // Why the last Load or Save failed, for a log: never a value of a profile.
    QString lastError() const { return m_lastError; }

    // The box shown when the store cannot be used.
    static QString ProblemText();

private:
    bool prepareFolder();
    bool fail(const QString &why);
    void secureFile();

    IUserPrompts *m_prompts;
    QString m_file;
    QSet<QString> m_loaded; // subkeys this program knows about: loaded or saved by it
    QString m_lastError;
};

} // namespace orbix
