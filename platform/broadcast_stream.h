#pragma once

#include "platform/observable.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace qorb {

// A broadcast stream: events are raised only while someone listens, and reach the
// listeners after the raising code has returned, in the order raised.
template<typename T>
class BroadcastStream {
public:
    BroadcastStream() = default;
    BroadcastStream(const BroadcastStream &) = delete;
    BroadcastStream &operator=(const BroadcastStream &) = delete;

    [[nodiscard]] Subscription listen(std::function<void(const T &)> listener)
    {
        return _listeners->add(std::move(listener));
    }

    bool isListened() const { return !_listeners->empty(); }

    // Queues the event for the listeners of this moment's event loop turn; nothing when unlistened.
    void add(T event)
    {
        if (!isListened())
            return;
        std::weak_ptr<ListenerList<T>> weak = _listeners;
        QTimer::singleShot(0, [weak, event = std::move(event)] {
            if (auto l = weak.lock())
                l->notify(event);
        });
    }

private:
    std::shared_ptr<ListenerList<T>> _listeners = std::make_shared<ListenerList<T>>();
};

} // namespace qorb
