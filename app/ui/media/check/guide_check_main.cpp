// The guide document check: reads a PDF from standard input, opens it and renders every
// page once, whole, at a size of its own that no screen changes, inside a bounded heap, and
// writes what it found on standard output ("pages <n> peak <bytes>" or "refused <why>"). The
// caller kills it at its time limit; a document past the heap limit ends it here instead of
// in the program. Argument: the process id of the program that started it.
#include "platform/standard_input.h"
#include "ui/media/guide_check_limits.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>

#include <algorithm>
#include <cstdio>

#include <malloc.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace qorb::media;

namespace {

// Resident peak of this process (VmHWM) in bytes, 0 when unknown.
qint64 residentPeak()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

// Lowers the resident peak to the resident size; false when the kernel does not allow it.
bool resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

bool limitHeap()
{
    // Heap arenas per thread would each reserve address space of their own.
    mallopt(M_ARENA_MAX, 2);
    const rlimit data{rlim_t(guide_check::kDataLimitBytes), rlim_t(guide_check::kDataLimitBytes)};
    const rlimit space{rlim_t(guide_check::kAddressSpaceLimitBytes), rlim_t(guide_check::kAddressSpaceLimitBytes)};
    return setrlimit(RLIMIT_DATA, &data) == 0 && setrlimit(RLIMIT_AS, &space) == 0;
}

// Ends this process with the program that started it (`parent`), also when that one is
// killed: the kernel sends SIGKILL when the parent's thread that started it ends. A parent
// gone before the signal was armed has left this process to another one: it stops here.
bool tieToParent(const char *parent)
{
    const pid_t expected = pid_t(QByteArray(parent).toLongLong());
    return expected > 1 && ::prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && ::getppid() == expected;
}

// Processor time of its own just above the caller's time limit: SIGXCPU, then SIGKILL.
bool limitTime()
{
    const rlim_t seconds = rlim_t(guide_check::kCpuLimitSeconds);
    const rlimit cpu{seconds, seconds + 1};
    return setrlimit(RLIMIT_CPU, &cpu) == 0;
}

int answer(const QByteArray &line)
{
    const QByteArray out = line + '\n';
    const bool written = std::fwrite(out.constData(), 1, size_t(out.size()), stdout) == size_t(out.size());
    return written && std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || !tieToParent(argv[1]))
        return 3;
    if (!limitHeap() || !limitTime())
        return answer("refused not limited");
    QCoreApplication app(argc, argv);
    QBuffer buffer;
    buffer.setData(qorb::readStandardInput(guide_check::kMaxInputBytes));
    if (buffer.data().isEmpty())
        return answer("refused no input");
    buffer.open(QIODevice::ReadOnly);
    const qint64 before = residentPeak();
    QPdfDocument document;
    QEventLoop settled;
    QObject::connect(&document, &QPdfDocument::statusChanged, &settled, [&] {
        if (document.status() != QPdfDocument::Status::Loading)
            settled.quit();
    });
    document.load(&buffer);
    if (document.status() == QPdfDocument::Status::Loading)
        settled.exec();
    if (document.status() != QPdfDocument::Status::Ready)
        return answer("refused unreadable");
    const int pages = document.pageCount();
    if (pages < 1 || pages > guide_check::kMaxPages)
        return answer("refused pages " + QByteArray::number(pages));
    for (int page = 0; page < pages; ++page) {
        const QSizeF points = document.pagePointSize(page);
        // A sliver, far taller than wide or the reverse, is no guide page.
        if (points.width() <= 0 || points.height() <= 0 || points.height() > points.width() * guide_check::kMaxAspect
            || points.width() > points.height() * guide_check::kMaxAspect)
            return answer("refused page shape");
    }
    // What a page adds beyond its own image: the viewer draws tiles of the visible part and
    // never holds a page's image whole.
    qint64 peak = residentPeak() - before;
    auto render = [&](int page, QSize size, const QPdfDocumentRenderOptions &options) {
        const bool reset = resetPeak();
        const qint64 base = reset ? residentPeak() : before;
        const QImage image = document.render(page, size, options);
        peak = std::max(peak, residentPeak() - base - (reset ? qint64(image.sizeInBytes()) : 0));
        return !image.isNull();
    };
    for (int page = 0; page < pages; ++page) {
        const QSizeF points = document.pagePointSize(page);
        // Whole, and the middle tile zoomed in.
        QPdfDocumentRenderOptions zoomed;
        zoomed.setScaledSize(QSize(guide_check::kCheckZoomedWidth,
                                   int(guide_check::kCheckZoomedWidth * points.height() / points.width())));
        const QSize tile(guide_check::kCheckTile, guide_check::kCheckTile);
        zoomed.setScaledClipRect(QRect(QPoint(zoomed.scaledSize().width() - tile.width(),
                                              zoomed.scaledSize().height() - tile.height()) / 2, tile));
        if (!render(page, guide_check::checkSize(points), {}) || !render(page, tile, zoomed))
            return answer("refused render");
    }
    return answer("pages " + QByteArray::number(pages) + " peak " + QByteArray::number(peak));
}
