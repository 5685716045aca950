#pragma once

// Usage (a page showing the record a manager holds):
//   _load = new HeldRecordLoad<Rma>(rmaManager().currentRma(), "return", tr("This return could not be found."),
//                                   this, [this] { _scheduleRebuild(); });
//   _load->start(id);                           // before the fetch
//   co_await _load->finish(fetch(id), id);      // the fetch fills the held record or throws
//   ... _load->shown(), _load->message(), _load->isLoading() in the page's rebuild.

#include "platform/observable.h"

#include <QCoro/QCoroTask>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcHeldRecordLoad)

// One page's loads of a record into the manager's held value. A held record of another id is
// dropped, nothing is shown before the page's first load starts (the held one may belong to
// another page), and a load that ends without a record leaves the not-found message.
template<typename Record>
class HeldRecordLoad : public QObject {
public:
    using Held = qorb::Observable<std::optional<Record>>;

    // `what` names the record in the log ("order").
    HeldRecordLoad(Held &held, const char *what, QString notFound, QObject *page, std::function<void()> changed)
        : QObject(page), _held(held), _what(QString::fromLatin1(what)), _notFound(std::move(notFound)),
          _changed(std::move(changed))
    {
    }

    // The record to show: none until this page's first load has started.
    const std::optional<Record> &shown() const { return _started ? _held.value() : _none; }
    bool isLoading() const { return _loading; }
    // Set when a load ended without a record to show, or there was no id to load.
    const std::optional<QString> &message() const { return _message; }

    // There is no id: the page says so.
    void notFound()
    {
        _started = true;
        _held.set(std::nullopt);
        _message = _notFound;
        _changed();
    }

    // A load of `id` begins.
    void start(qint64 id)
    {
        _started = true;
        const auto &held = _held.value();
        if (held && held->id != id)
            _held.set(std::nullopt);
        _message.reset();
        _loading = true;
        _changed();
    }

    // Awaits the fetch that fills the held record; a failure without a held record says it
    // could not be found.
    template<typename Result>
    QCoro::Task<void> finish(QCoro::Task<Result> fetch, qint64 id)
    {
        QPointer<HeldRecordLoad> self(this);
        QString failure;
        try {
            co_await std::move(fetch);
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
            if (failure.isEmpty())
                failure = QStringLiteral("unknown error");
        }
        if (!self)
            co_return;
        if (!failure.isEmpty()) {
            qCCritical(lcHeldRecordLoad).noquote() << "Error loading " + _what + " " + QString::number(id) + ": " + failure;
            if (!_held.value())
                _message = _notFound;
        }
        _loading = false;
        _changed();
    }

private:
    Held &_held;
    const QString _what;
    const QString _notFound;
    const std::function<void()> _changed;
    const std::optional<Record> _none;
    bool _started = false;
    bool _loading = false;
    std::optional<QString> _message;
};
