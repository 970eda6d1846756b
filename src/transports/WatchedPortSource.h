#pragma once

#include "transports/SerialPortSource.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QStringList>

namespace orbix {

// The platform's list of serial devices, looked at again only when a device may have come or
// gone.
//
// Listing the serial devices reads thousands of files under /sys, far too much to do every
// second while the window waits for a USB device to be plugged in. A device coming or going
// always adds or removes its node in /dev (and its link in /dev/serial/by-id, made once udev
// has described it), so those folders are watched, and a change there marks the list stale.
// The window still asks every second, as it always has, and is answered from the list kept.
//
// After a change the platform is asked at the next refresh and once more at the one after:
// a device's node appears before udev has finished describing it (vendor, product, serial
// number), and the second look sees the finished description. Where the folders cannot be
// watched (another platform, or the watcher refused), every refresh asks the platform.
class WatchedPortSource : public QObject, public ISerialPortSource {
    Q_OBJECT
public:
    // The folders whose contents change when a serial device comes or goes; empty where the
    // platform has none.
    static QStringList deviceFolders();

    explicit WatchedPortSource(const ISerialPortSource &platform, QStringList folders = deviceFolders(),
                               QObject *parent = nullptr);

    // The devices as the last look at the platform found them (made when this is created).
    QList<SerialPortEntry> ports() const override { return m_ports; }

    // Looks at the platform's list again when it may have changed; true when it looked.
    bool refresh();
    // True while a change is known that a refresh has not yet looked at.
    bool stale() const { return m_looksDue > 0; }
    // True when at least one device folder is watched.
    bool watching() const { return !m_watcher.directories().isEmpty(); }
    // The folders watched now.
    QStringList watchedFolders() const { return m_watcher.directories(); }

    // A device folder changed: the next two refreshes look at the platform.
    void noteChange();

signals:
    // A device folder changed.
    void changed();

private:
    // Watches every folder of the list that exists now (a folder made later, such as
    // /dev/serial/by-id when the first USB serial device arrives, is added when its parent
    // changes).
    void watchFolders();
    void look();

    const ISerialPortSource &m_platform;
    QStringList m_folders;
    QFileSystemWatcher m_watcher;
    QList<SerialPortEntry> m_ports;
    int m_looksDue = 0;
};

} // namespace orbix
