/*
 * Routes Qt log messages into one process-wide list while a LogCapture exists. The constructor
 * empties the list before installing the handler, the handler appends, and readers copy under the
 * same mutex; the destructor puts the previous handler back.
 */
#include "log_capture.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

// Worker threads (media, transfers) log while the test reads.
QMutex &guard()
{
    static QMutex mutex;
    return mutex;
}

// Qt's message handler is a plain function carrying no object, so the lines live outside
// LogCapture.
QStringList &captured()
{
    static QStringList lines;
    return lines;
}

void capture(QtMsgType, const QMessageLogContext &, const QString &message)
{
    const QMutexLocker lock(&guard());
    captured().append(message);
}

} // namespace

LogCapture::LogCapture()
{
    {
        const QMutexLocker lock(&guard());
        captured().clear();
    }
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
    _previous = qInstallMessageHandler(capture);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(_previous);
    QLoggingCategory::setFilterRules(QString());
}

QStringList LogCapture::lines() const
{
    const QMutexLocker lock(&guard());
    return captured();
}

QString LogCapture::lineWith(const QString &text) const
{
    const QMutexLocker lock(&guard());
    for (const QString &line : captured())
        if (line.contains(text))
            return line;
    return {};
}
