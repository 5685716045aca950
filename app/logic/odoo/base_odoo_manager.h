#pragma once

#include <QLoggingCategory>
#include <QObject>

// Common base of the backend managers: a change notifier with its own log channel.
class BaseOdooManager : public QObject {
    Q_OBJECT
public:
    explicit BaseOdooManager(const char *logCategory, QObject *parent = nullptr);

    const QLoggingCategory &log() const { return _log; }
    // Tells the listeners that the manager changed.
    void notifyListeners() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();

private:
    QLoggingCategory _log;
};
