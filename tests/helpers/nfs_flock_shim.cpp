// Preloaded into a child program: flock() as it behaves over NFS, where a lock is a byte-range
// lock and an exclusive one needs a descriptor open for writing (EBADF otherwise).
// With QORB_SHIM_RENAME_FROM and QORB_SHIM_RENAME_TO set, the first flock() call first moves
// the one file over the other: a file put under a name while the program locks what it opened.
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>

extern "C" int flock(int fd, int operation)
{
    using Flock = int (*)(int, int);
    static const auto real = reinterpret_cast<Flock>(::dlsym(RTLD_NEXT, "flock"));
    static bool renamed = false;
    const char *from = std::getenv("QORB_SHIM_RENAME_FROM");
    const char *to = std::getenv("QORB_SHIM_RENAME_TO");
    if (!renamed && from && to) {
        renamed = true;
        std::rename(from, to);
    }
    if ((operation & LOCK_EX) != 0 && (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
        errno = EBADF;
        return -1;
    }
    return real(fd, operation);
}
