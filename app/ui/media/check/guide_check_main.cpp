// The guide document check: reads a PDF from standard input, opens it and renders every
// page once at the width it is shown, inside a bounded heap, and writes what it found on
// standard output ("pages <n> peak <bytes>" or "refused <why>"). The caller kills it at its
// time limit; a document past the heap limit ends it here instead of in the program.
#include "platform/standard_input.h"
#include "ui/media/guide_check_limits.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QPdfDocument>

#include <algorithm>
#include <cstdio>

#include <malloc.h>
#include <sys/resource.h>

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

bool limitHeap()
{
    // Heap arenas per thread would each reserve address space of their own.
    mallopt(M_ARENA_MAX, 2);
    const rlimit data{rlim_t(guide_check::kDataLimitBytes), rlim_t(guide_check::kDataLimitBytes)};
    const rlimit space{rlim_t(guide_check::kAddressSpaceLimitBytes), rlim_t(guide_check::kAddressSpaceLimitBytes)};
    return setrlimit(RLIMIT_DATA, &data) == 0 && setrlimit(RLIMIT_AS, &space) == 0;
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
    if (!limitHeap())
        return answer("refused heap not limited");
    QCoreApplication app(argc, argv);
    const int width = std::clamp(argc > 1 ? QByteArray(argv[1]).toInt() : 0, 16, guide_check::kMaxRenderWidth);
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
        // The viewer fits pages to its width: a page far taller than wide would be drawn
        // into an image of that height.
        if (points.width() <= 0 || points.height() <= 0 || points.height() > points.width() * guide_check::kMaxAspect
            || points.width() > points.height() * guide_check::kMaxAspect)
            return answer("refused page size");
        const int height = int(width * points.height() / points.width());
        if (document.render(page, QSize(width, std::max(height, 1))).isNull())
            return answer("refused render");
    }
    return answer("pages " + QByteArray::number(pages) + " peak " + QByteArray::number(residentPeak() - before));
}
