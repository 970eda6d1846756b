#pragma once

// A file system of its own, 64 KiB of memory (tmpfs), that a test can fill to the last byte: the
// full disk on which a save must fail without harming the file it would replace. Mounting needs
// the superuser, as the tests run in CI; elsewhere the test says why it cannot run.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace orbix::test {

class SmallFileSystem {
public:
    explicit SmallFileSystem(int kib = 64)
    {
        if (!m_dir.isValid()) {
            m_why = QStringLiteral("no temporary folder");
            return;
        }
        const QByteArray options = "size=" + QByteArray::number(kib) + "k,mode=0755";
        if (::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", 0, options.constData()) != 0) {
            m_why = QStringLiteral("a tmpfs cannot be mounted here (") + QString::fromLocal8Bit(std::strerror(errno)) +
                    QStringLiteral("); the full-disk checks need the superuser");
            return;
        }
        m_mounted = true;
    }
    ~SmallFileSystem()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    bool mounted() const { return m_mounted; }
    const QString &why() const { return m_why; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return QDir(m_dir.path()).filePath(name); }

    // Takes every free byte with a file of its own, so that the next write that needs room fails.
    // False when the file system did not fill up.
    bool fill()
    {
        const int fd = ::open(QFile::encodeName(fillerPath()).constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd < 0)
            return false;
        const QByteArray chunk(512, 'x');
        bool full = false;
        for (int i = 0; i < 100000 && !full; ++i) {
            const ssize_t n = ::write(fd, chunk.constData(), std::size_t(chunk.size()));
            full = n < 0 && errno == ENOSPC;
            if (n < 0 && !full)
                break;
        }
        // The last page may take a few bytes more: fill it byte by byte.
        while (full && ::write(fd, "x", 1) == 1) {
        }
        ::close(fd);
        return full;
    }
    // Gives the room back.
    void release() { QFile::remove(fillerPath()); }

    // The names in the folder other than the filler: what a failed save may have left behind.
    QStringList entries(const QString &folder) const
    {
        QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        names.removeAll(QStringLiteral(".filler"));
        return names;
    }

private:
    QString fillerPath() const { return filePath(QStringLiteral(".filler")); }

    QTemporaryDir m_dir;
    QString m_why;
    bool m_mounted = false;
};

} // namespace orbix::test
