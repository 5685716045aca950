// The photo normalisation worker: reads one request from standard input, writes one
// reply to standard output and exits.
#include "platform/standard_input.h"
#include "qorb_camera/worker/photo_normalize_core.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <exception>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

#if __has_include(<sys/resource.h>)
#include <malloc.h>
#include <sys/resource.h>
#endif

using namespace qorb::camera;

namespace {

// No input may take more than the limit, whatever a decoder believes a file's lengths.
bool limitAddressSpace()
{
#if __has_include(<sys/resource.h>)
    // Each thread's own heap reserves address space of its own: image conversions run on a
    // thread pool, and the limit is for pixels, not for reservations.
    mallopt(M_ARENA_MAX, 2);
    const rlimit limit{rlim_t(worker::addressSpaceLimitBytes), rlim_t(worker::addressSpaceLimitBytes)};
    return setrlimit(RLIMIT_AS, &limit) == 0;
#else
    return false;
#endif
}

// Ends this process with the program that started it (`parent`), also when that one is
// killed. A parent gone before the signal was armed has left this process to another one.
bool tieToParent(const char *parent)
{
    const pid_t expected = pid_t(QByteArray(parent).toLongLong());
    return expected > 1 && ::prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && ::getppid() == expected;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--parent") == 0 && !tieToParent(argv[2]))
        return 1;
    if (!limitAddressSpace())
        std::fputs("qorb-photo-normalize: address space not limited\n", stderr);
    QCoreApplication app(argc, argv);
    worker::Reply reply{ImportFailure::normalizationFailed, {}};
    try {
        if (const auto request = worker::decodeRequest(qorb::readStandardInput(worker::maxRequestBytes)))
            reply = worker::normalizeImage(*request);
    } catch (const std::exception &) {
        reply = {ImportFailure::normalizationFailed, {}};
    }
    const QByteArray out = worker::encodeReply(reply);
    const bool written = std::fwrite(out.constData(), 1, size_t(out.size()), stdout) == size_t(out.size());
    return written && std::fflush(stdout) == 0 ? 0 : 1;
}
