// A folder on a nearly full file system, for tests of saving when the disk fills up: a small tmpfs mounted
// for the test (as root), then filled with another file until nothing more fits. Where nothing can be
// mounted, a limit on the size of files the process writes makes writes fail the same way.
#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

class FullDisk final {
public:
    FullDisk()
    {
        if (::geteuid() == 0 &&
            ::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", 0, "size=200k") == 0)
            m_mounted = true;
    }
    ~FullDisk()
    {
        loosen();
        if (m_mounted) {
            makeWritable();
            QFile::remove(filler());
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
        }
    }
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return QDir(m_dir.path()).filePath(name); }
    // True when the folder is a real small file system, false when the file-size limit stands in for it.
    bool isMounted() const { return m_mounted; }

    // From now on no write of more than a few bytes fits.
    void fill()
    {
        if (m_mounted) {
            QFile file(filler());
            if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
                return;
            const QByteArray block(4096, 'x');
            for (qint64 size = block.size(); size > 0; size /= 2) {
                while (file.write(block.constData(), size) == size) {
                }
            }
        } else if (!m_limited) {
            std::signal(SIGXFSZ, SIG_IGN); // a write past the limit then fails with EFBIG instead
            ::getrlimit(RLIMIT_FSIZE, &m_saved);
            rlimit tight = m_saved;
            tight.rlim_cur = kLimitBytes;
            m_limited = ::setrlimit(RLIMIT_FSIZE, &tight) == 0;
        }
    }
    // From now on nothing can be written there at all (a disk mounted read-only); false where the folder is
    // not a file system of its own.
    bool makeReadOnly()
    {
        return m_mounted && ::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs",
                                    MS_REMOUNT | MS_RDONLY, "size=200k") == 0;
    }
    bool makeWritable()
    {
        return m_mounted && ::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", MS_REMOUNT,
                                    "size=200k") == 0;
    }
    // Room again.
    void loosen()
    {
        if (m_mounted)
            QFile::remove(filler());
        if (m_limited) {
            ::setrlimit(RLIMIT_FSIZE, &m_saved);
            m_limited = false;
        }
    }

    static constexpr rlim_t kLimitBytes = 16;

private:
    QString filler() const { return filePath(QStringLiteral("filler.bin")); }

    QTemporaryDir m_dir;
    bool m_mounted = false;
    bool m_limited = false;
    rlimit m_saved{};
};
