// Test helper: runs the guide document check on the PDF file given, prints "checking" once
// the check program runs, then "done" when it answered. Tests kill it in between.
#include "ui/media/guide_document_check.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace {

QCoro::Task<void> check(QByteArray bytes)
{
    const qorb::media::GuideCheck result = co_await qorb::media::checkGuideDocument(std::move(bytes), nullptr);
    std::printf("done %s\n", result.accepted ? "accepted" : qPrintable(result.failure));
    std::fflush(stdout);
    // Queued: a refusal comes before the event loop runs.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: guide_checker <pdf>\n");
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    // Runs up to its first wait: the check program has started by then.
    QCoro::Task<void> running = check(file.readAll());
    std::printf("checking\n");
    std::fflush(stdout);
    return app.exec();
}
