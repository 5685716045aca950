#pragma once

#include <QLoggingCategory>
#include <QStringList>

// Collects every log message, debug included, from every thread, while it lives:
//   LogCapture log;
//   run();
//   EXPECT_FALSE(log.contains("secret"));
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // What was logged so far (a copy: other threads may still be logging).
    QStringList lines() const;
    // The first line holding `text`, or an empty string.
    QString lineWith(const QString &text) const;

private:
    QtMessageHandler _previous;
};
