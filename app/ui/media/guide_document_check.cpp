/*
 * Runs a PDF through a separate checker process and turns its exit state and one line of output
 * into a verdict. The size cap and the program lookup come first, so a refusal there starts no
 * process. The bytes then go to the child's standard input, and the coroutine suspends until the
 * child ends or its time runs out. Every refusal on these paths returns with `accepted` still
 * false.
 */
#include "ui/media/guide_document_check.h"

#include "ui/media/guide_check_limits.h"

#include <QCoro/QCoroProcess>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <chrono>
#include <memory>

#include <dlfcn.h>

namespace qorb::media {

QString guideCheckProgram()
{
    // Looked up once per process: an empty result is kept too, so a program installed later is not
    // noticed until a restart.
    static const QString program = [] {
        const QString name = QStringLiteral("qorb-guide-check");
        Dl_info info{};
        if (dladdr(reinterpret_cast<void *>(&guideCheckProgram), &info) == 0 || !info.dli_fname)
            return QString();
        QString file = QFile::decodeName(info.dli_fname);
        // The loader may report the main program by the relative name it was started with, which
        // the current folder need not resolve.
        if (!QFileInfo(file).isAbsolute())
            file = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
        const QDir folder = QFileInfo(file).absoluteDir();
        for (const QString &candidate : {folder.filePath(name), folder.filePath(QStringLiteral("data/") + name)}) {
            if (QFileInfo(candidate).isAbsolute() && QFileInfo(candidate).isExecutable())
                return candidate;
        }
        // Never a search of PATH: without its own check no guide is shown.
        return QString();
    }();
    return program;
}

QCoro::Task<GuideCheck> checkGuideDocument(QByteArray pdf, QPointer<QObject> owner)
{
    GuideCheck result;
    if (pdf.size() > guide_check::kMaxInputBytes) {
        result.failure = QStringLiteral("over the size cap");
        co_return result;
    }
    const QString program = guideCheckProgram();
    if (program.isEmpty()) {
        result.failure = QStringLiteral("check missing");
        co_return result;
    }
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    // The check ends itself when this process goes, and only if this is still its parent.
    process->setArguments({QString::number(QCoreApplication::applicationPid())});
    process->setStandardErrorFile(QProcess::nullDevice());
    // With the process as context, the connection goes when this coroutine's process does. A kill
    // through it ends the wait early and is reported as an abnormal end.
    if (owner)
        QObject::connect(owner, &QObject::destroyed, process.get(), &QProcess::kill);
    process->start(QIODevice::ReadWrite);
    if (!process->waitForStarted(5000)) {
        result.failure = QStringLiteral("check not started");
        co_return result;
    }
    process->write(pdf);
    // The child sees end of input only after the buffered bytes are written.
    process->closeWriteChannel();
    pdf.clear();
    const bool finished =
        co_await qCoro(*process).waitForFinished(std::chrono::milliseconds(guide_check::kTimeLimitMs));
    // A false wait alone is no timeout: a child that has already stopped is judged by its exit
    // below.
    if (!finished && process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(1000);
        result.failure = QStringLiteral("check timed out");
        co_return result;
    }
    const QList<QByteArray> words = process->readAllStandardOutput().trimmed().split(' ');
    // Checked before the words, so output from a crashed or killed child cannot accept a document.
    if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0) {
        result.failure = QStringLiteral("check ended abnormally");
    } else if (words.size() == 4 && words[0] == "pages" && words[2] == "peak") {
        result.pages = words[1].toInt();
        // The cap is 100663296 bytes: "pages 12 peak 50331648" is accepted with 12 pages.
        if (words[3].toLongLong() > guide_check::kMaxRenderPeakBytes)
            result.failure = QStringLiteral("too heavy to render");
        else
            result.accepted = result.pages > 0;
    } else {
        result.failure = QString::fromLatin1(words.join(' ')).left(80);
    }
    co_return result;
}

} // namespace qorb::media
