#include "logic/utils/file_lock.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens for writing where it may be, so that an exclusive lock is allowed over NFS.
int openForLock(const QByteArray &name)
{
    const int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    return fd >= 0 ? fd : ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
}

} // namespace
#endif

bool removeUnlessLocked(const QString &path)
{
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    const int fd = openForLock(name);
    if (fd < 0)
        return false;
    // Exclusive meets any lock; over NFS it is refused on a read-only descriptor (EBADF), and
    // then a shared lock meets a writer's exclusive one.
    bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (!locked && errno != EWOULDBLOCK)
        locked = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
    struct stat opened {};
    struct stat named {};
    const bool removed = locked && ::fstat(fd, &opened) == 0 && ::lstat(name.constData(), &named) == 0
                         && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino && ::unlink(name.constData()) == 0;
    ::close(fd);
    return removed;
#else
    return QFile::remove(path);
#endif
}
