/*
 * Keeps a cached copy of the platform's serial-device list and rereads it only after a watched
 * device folder changes. The watcher's signal runs noteChange, which rearms the watches and marks
 * two looks due. refresh uses up those looks one at a time, and asks the platform every time when
 * nothing is watched.
 */
#include "transports/WatchedPortSource.h"

#include <QFileInfo>

namespace orbix {

QStringList WatchedPortSource::deviceFolders()
{
#ifdef Q_OS_LINUX
    return {QStringLiteral("/dev"), QStringLiteral("/dev/serial"), QStringLiteral("/dev/serial/by-id")};
#else
    return {};
#endif
}

WatchedPortSource::WatchedPortSource(const ISerialPortSource &platform, QStringList folders, QObject *parent)
    : QObject(parent), m_platform(platform), m_folders(std::move(folders))
{
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { noteChange(); });
    watchFolders();
    // The first look fills the list, so ports() has an answer before any refresh.
    look();
}

void WatchedPortSource::watchFolders()
{
    const QStringList watched = m_watcher.directories();
    for (const QString &folder : m_folders)
        if (!watched.contains(folder) && QFileInfo(folder).isDir())
            m_watcher.addPath(folder);
}

void WatchedPortSource::noteChange()
{
    // A folder that appeared is watched from now on; one that went is dropped by the watcher.
    watchFolders();
    // For example, after a change the next refresh drops 2 to 1 and looks, the one after drops it
    // to 0 and looks, and a third returns false.
    m_looksDue = 2;
    emit changed();
}

void WatchedPortSource::look()
{
    m_ports = m_platform.ports();
}

bool WatchedPortSource::refresh()
{
    // With no folder watched, the counter stays at zero and every call falls through to look().
    if (watching() && m_looksDue == 0)
        return false;
    if (m_looksDue > 0)
        --m_looksDue;
    look();
    return true;
}

} // namespace orbix
