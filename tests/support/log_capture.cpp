#include "log_capture.h"

namespace {

QStringList &captured()
{
    static QStringList lines;
    return lines;
}

void capture(QtMsgType, const QMessageLogContext &, const QString &message)
{
    captured().append(message);
}

} // namespace

LogCapture::LogCapture()
{
    captured().clear();
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
    _previous = qInstallMessageHandler(capture);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(_previous);
    QLoggingCategory::setFilterRules(QString());
}

const QStringList &LogCapture::lines() const
{
    return captured();
}

QString LogCapture::lineWith(const QString &text) const
{
    for (const QString &line : captured())
        if (line.contains(text))
            return line;
    return {};
}
