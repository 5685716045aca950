#pragma once

#include <QDateTime>
#include <QString>

#include <stdexcept>

// Ends a backend call after an expired session could not be renewed.
class AppSessionTimeoutException : public std::runtime_error {
public:
    explicit AppSessionTimeoutException(QString causedBy, QDateTime timestamp = QDateTime::currentDateTime());

    static QString defaultMessage() { return QStringLiteral("La sesión ha expirado"); }

    QString message() const { return defaultMessage(); }
    QString causedBy() const { return _causedBy; }
    QDateTime timestamp() const { return _timestamp; }
    QString toString() const;

private:
    QString _causedBy;
    QDateTime _timestamp;
};
