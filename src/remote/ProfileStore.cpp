/*
 * Keeps the Remote Diagnostics profiles under a Profiles group of QSettings: the native user
 * settings when no file is given, and an INI file otherwise. Load reads each subgroup into a
 * CPipeProfile named by its group and remembers the group names. Save writes a whole collection
 * and removes only remembered groups that are gone from it; SaveProfile adds or rewrites one
 * profile. Each operation first checks the store's folder, and on failure records the reason and
 * shows one general problem box.
 */
#include "remote/ProfileStore.h"

#include "buildconfig.h"
#include "platform/ProgramVersion.h"
#include "platform/UserPrompts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSettings>
#include <QUuid>

#include <memory>

namespace orbix {

namespace {

const QString Group = QStringLiteral("Profiles");
const QString UserNameValue = QStringLiteral("UserName");
const QString LogonIDValue = QStringLiteral("LogonID");
const QString ServerNameValue = QStringLiteral("ServerName");
const QString ServerPortValue = QStringLiteral("ServerPort");
const QString TlsValue = QStringLiteral("Tls");
const QString TlsPinValue = QStringLiteral("TlsPin");
const QString InsecureValue = QStringLiteral("Insecure");
// QSettings' name of a key's default (unnamed) value in the registry.
const QString DefaultValue = QStringLiteral("Default");

constexpr QFile::Permissions OwnerOnlyFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions OwnerOnlyFile = QFile::ReadOwner | QFile::WriteOwner;

// The settings the profiles live in, on Windows the registry key.
std::unique_ptr<QSettings> openSettings(const QString &file)
{
    // An empty file name means the native user-scope store, which on Windows is the registry.
    if (file.isEmpty())
        return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                           QStringLiteral("Arvent Systems"), QStringLiteral("RemoteServer"));
    return std::make_unique<QSettings>(file, QSettings::IniFormat);
}

// The store is a file of ours (not the registry): its folder and mode are ours to look after.
bool storeIsFile(const QString &file)
{
#ifdef Q_OS_WIN
    return !file.isEmpty();
#else
    // Elsewhere the native settings are a file too, so every store counts as one.
    Q_UNUSED(file);
    return true;
#endif
}

int numberValue(const QSettings &settings, const QString &name)
{
    bool ok = false;
    // The value is read as text and trimmed, so a number stored either as text or as an integer
    // reads the same. For example, " 8080 " gives 8080, and anything that is not a number gives 0.
    const int n = settings.value(name).toString().trimmed().toInt(&ok);
    return ok ? n : 0;
}

QString defaultValueText()
{
    const BuildVersion v = ThisBuildVersion();
    // Each profile's default value names the product and this build's major, minor and revision
    // numbers.
    return QStringLiteral("App: %1 %2.%3.%4")
        .arg(QStringLiteral(ORBIX_PRODUCT_NAME))
        .arg(v.major)
        .arg(v.minor)
        .arg(v.revision);
}

// Gives the profile a UniqueID that may stand as a subkey, and writes its values there.
void writeProfile(QSettings &settings, CPipeProfile &profile)
{
    if (profile.UniqueID.isEmpty())
        profile.UniqueID = NewUniqueID();
    profile.UniqueID = SubkeyName(profile.UniqueID);
    settings.beginGroup(profile.UniqueID);
    settings.setValue(DefaultValue, defaultValueText());
    settings.setValue(UserNameValue, profile.UserName);
    settings.setValue(LogonIDValue, profile.LogonID);
    settings.setValue(ServerNameValue, profile.ServerName);
    settings.setValue(ServerPortValue, profile.ServerPort);
    settings.setValue(TlsValue, profile.Tls ? 1 : 0);
    settings.setValue(TlsPinValue, profile.TlsPin);
    settings.setValue(InsecureValue, profile.Insecure ? 1 : 0);
    settings.endGroup();
}

} // namespace

const CPipeProfile *FindProfileByKey(const ProfileCollection &profiles, const QString &key)
{
    for (const CPipeProfile &p : profiles)
        if (p.key() == key)
            return &p;
    return nullptr;
}

const CPipeProfile *FindProfileByName(const ProfileCollection &profiles, const QString &name)
{
    const QString wanted = name.trimmed();
    for (const CPipeProfile &p : profiles)
        if (p.UserName.trimmed() == wanted)
            return &p;
    return nullptr;
}

const CPipeProfile *FindProfile(const ProfileCollection &profiles, const QString &keyOrName)
{
    // A blank argument finds nothing; otherwise a key is tried before a user name, and names match
    // after trimming, case-sensitively.
    if (keyOrName.trimmed().isEmpty())
        return nullptr;
    if (const CPipeProfile *p = FindProfileByKey(profiles, keyOrName))
        return p;
    return FindProfileByName(profiles, keyOrName);
}

QString DateTimeUniqueID(const QDateTime &when, int random)
{
    const QDate d = when.date();
    const QTime t = when.time();
    // The ID is a four-digit year, the day of the year without padding, two-digit hour, minute and
    // second, then the random number padded to four digits. Random 42 ends the ID in 0042; a
    // four-digit year and a number below 10000 give 15 to 17 characters.
    return QStringLiteral("%1%2%3%4%5%6")
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(d.dayOfYear())
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'))
        .arg(t.second(), 2, 10, QLatin1Char('0'))
        .arg(random, 4, 10, QLatin1Char('0'));
}

QString NewUniqueID()
{
    const QUuid guid = QUuid::createUuid();
    if (!guid.isNull()) {
        // A GUID in braces and upper case; a null GUID, or one whose text holds a NUL, falls back
        // to a date-time ID with a random number from 0 to 9999.
        QString text = guid.toString(QUuid::WithBraces).toUpper();
        if (!text.contains(QChar(0)))
            return text;
    }
    return DateTimeUniqueID(QDateTime::currentDateTime(), int(QRandomGenerator::global()->bounded(10000)));
}

QString SubkeyName(const QString &name)
{
    QString s = name;
    // Example: a/b\c becomes a_b_c.
    s.replace(QLatin1Char('\\'), QLatin1Char('_'));
    s.replace(QLatin1Char('/'), QLatin1Char('_'));
    return s;
}

ProfileStore::ProfileStore(IUserPrompts *prompts, QString file) : m_prompts(prompts), m_file(std::move(file)) {}

QString ProfileStore::location() const
{
    // Opens the settings only to learn where they live: a file path, or, for the native store on
    // Windows, a registry path.
    return openSettings(m_file)->fileName();
}

QString ProfileStore::ProblemText()
{
    return QStringLiteral("There is a problem with your list of saved Profiles.  Because of this, you will be unable "
                          "to use Remote Diagnostics.\n\nTo repair your Profiles list, uninstall ") +
           QStringLiteral(ORBIX_PRODUCT_NAME) +
           QStringLiteral(", and then reinstall the latest version.  If this does not work, contact Arvent Systems "
                          "at ") +
           QStringLiteral(ORBIX_SUPPORT_URL) + QLatin1Char('.');
}

bool ProfileStore::fail(const QString &why)
{
    // The reason is kept for the caller, but the box shows only the general ProblemText, and
    // nothing is shown without prompts. Returning false lets callers write return fail(...).
    m_lastError = why;
    if (m_prompts) {
        MessageBoxRequest box;
        box.text = ProblemText();
        box.title = QStringLiteral(ORBIX_APP_TITLE);
        box.buttons = PromptButtons::Ok;
        box.icon = PromptIcon::Critical;
        m_prompts->messageBox(box);
    }
    return false;
}

// Makes sure the store's folder exists and only its owner may enter it (a file store only).
bool ProfileStore::prepareFolder()
{
    if (!storeIsFile(m_file))
        return true;
    const QString folder = QFileInfo(location()).absolutePath();
    const QFileInfo info(folder);
    // mkpath creates every missing parent; an existing path that is not a folder is a failure.
    if (!info.exists()) {
        if (!QDir().mkpath(folder))
            return fail(QStringLiteral("the folder %1 cannot be created").arg(QDir::toNativeSeparators(folder)));
    } else if (!info.isDir()) {
        return fail(QStringLiteral("%1 is not a folder").arg(QDir::toNativeSeparators(folder)));
    }
#ifndef Q_OS_WIN
    const QFile::Permissions mask = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                    QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther |
                                    QFile::ExeOther;
    // Only the owner, group and other rwx bits are compared, and only a folder that is not already
    // owner-only (0700) is changed. A folder at 0755 becomes 0700, and a failure to change it
    // fails the operation.
    if ((QFile::permissions(folder) & mask) != OwnerOnlyFolder && !QFile::setPermissions(folder, OwnerOnlyFolder))
        return fail(QStringLiteral("the folder %1 cannot be made private").arg(QDir::toNativeSeparators(folder)));
#endif
    return true;
}

void ProfileStore::secureFile()
{
#ifndef Q_OS_WIN
    if (storeIsFile(m_file))
        QFile::setPermissions(location(), OwnerOnlyFile);
#endif
}

bool ProfileStore::Load(ProfileCollection &profiles)
{
    m_lastError.clear();
    if (!prepareFolder())
        return false;
    const QString path = location();
    // An existing unreadable file is reported here; a missing file is not an error and loads as an
    // empty list.
    if (storeIsFile(m_file) && QFileInfo::exists(path) && !QFileInfo(path).isReadable())
        return fail(QStringLiteral("%1 cannot be read").arg(QDir::toNativeSeparators(path)));
    auto settings = openSettings(m_file);
    if (settings->status() != QSettings::NoError)
        return fail(QStringLiteral("%1 cannot be read").arg(QDir::toNativeSeparators(path)));

    ProfileCollection found;
    QSet<QString> names;
    settings->beginGroup(Group);
    for (const QString &name : settings->childGroups()) {
        settings->beginGroup(name);
        CPipeProfile p;
        p.UniqueID = name;
        p.UserName = settings->value(UserNameValue).toString();
        p.LogonID = settings->value(LogonIDValue).toString();
        p.ServerName = settings->value(ServerNameValue).toString();
        p.ServerPort = numberValue(*settings, ServerPortValue);
        p.Tls = numberValue(*settings, TlsValue) != 0;
        p.TlsPin = settings->value(TlsPinValue).toString();
        p.Insecure = numberValue(*settings, InsecureValue) != 0;
        settings->endGroup();
        // Every group name is remembered, duplicates included, so a later Save can remove all of
        // them; among profiles sharing a key() only the first is kept.
        names.insert(name);
        if (!FindProfileByKey(found, p.key()))
            found.append(p);
    }
    settings->endGroup();
    // The caller's collection and m_loaded change only once the whole read has succeeded.
    profiles = found;
    m_loaded = names;
    return true;
}

bool ProfileStore::Save(ProfileCollection &profiles)
{
    m_lastError.clear();
    if (!prepareFolder())
        return false;
    auto settings = openSettings(m_file);
    const QString path = QDir::toNativeSeparators(settings->fileName());
    if (settings->status() != QSettings::NoError)
        return fail(QStringLiteral("%1 cannot be read").arg(path));
    if (!settings->isWritable())
        return fail(QStringLiteral("%1 cannot be written").arg(path));

    // Each ID is held in the subkey form that writeProfile stores, so it compares with the group
    // names read back.
    QSet<QString> kept;
    for (const CPipeProfile &p : profiles)
        if (!p.UniqueID.isEmpty())
            kept.insert(SubkeyName(p.UniqueID));
    settings->beginGroup(Group);
    // Only groups known from the last Load or Save are removed; a group this store has not seen
    // since then stays.
    for (const QString &name : std::as_const(m_loaded))
        if (!kept.contains(name))
            settings->remove(name);
    for (CPipeProfile &p : profiles) {
        writeProfile(*settings, p);
        // A profile without an ID gets one in writeProfile, and that ID is added to kept so that
        // m_loaded covers it.
        kept.insert(p.UniqueID);
    }
    settings->endGroup();
    settings->sync();
    // sync writes the changes out and updates the status, so a write error only shows after it.
    if (settings->status() != QSettings::NoError)
        return fail(QStringLiteral("%1 cannot be written").arg(path));
    secureFile();
    m_loaded = kept;
    return true;
}

bool ProfileStore::SaveProfile(CPipeProfile &profile)
{
    m_lastError.clear();
    if (!prepareFolder())
        return false;
    auto settings = openSettings(m_file);
    const QString path = QDir::toNativeSeparators(settings->fileName());
    if (settings->status() != QSettings::NoError || !settings->isWritable())
        return fail(QStringLiteral("%1 cannot be written").arg(path));
    settings->beginGroup(Group);
    // Nothing is removed, so the other profiles in the store stay as they are.
    writeProfile(*settings, profile);
    settings->endGroup();
    settings->sync();
    if (settings->status() != QSettings::NoError)
        return fail(QStringLiteral("%1 cannot be written").arg(path));
    secureFile();
    // Remembered so that a later Save removes this group once the profile has left the collection.
    m_loaded.insert(profile.UniqueID);
    return true;
}

} // namespace orbix
