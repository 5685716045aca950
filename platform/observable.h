#pragma once

#include <algorithm>
#include <concepts>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace qorb {

// Handle of one listener. Ends the subscription when cancelled or destroyed,
// unless detach() made it last as long as the observable.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : _cancel(std::move(cancel)) {}
    Subscription(Subscription &&other) noexcept : _cancel(std::exchange(other._cancel, {})) {}
    Subscription &operator=(Subscription &&other) noexcept
    {
        if (this != &other) {
            cancel();
            _cancel = std::exchange(other._cancel, {});
        }
        return *this;
    }
    Subscription(const Subscription &) = delete;
    Subscription &operator=(const Subscription &) = delete;
    ~Subscription() { cancel(); }

    void cancel()
    {
        if (auto c = std::exchange(_cancel, {}))
            c();
    }
    void detach() { _cancel = {}; }
    bool active() const { return bool(_cancel); }

private:
    std::function<void()> _cancel;
};

// Listener table shared by observables and streams.
template<typename... Args>
class ListenerList {
public:
    using Listener = std::function<void(const Args &...)>;

    Subscription add(Listener listener)
    {
        const int id = ++_state->nextId;
        _state->entries.push_back({id, std::make_shared<Listener>(std::move(listener))});
        std::weak_ptr<State> weak = _state;
        return Subscription([weak, id] {
            if (auto s = weak.lock()) {
                std::erase_if(s->entries, [id](const Entry &e) { return e.id == id; });
            }
        });
    }

    void notify(const Args &...args) const
    {
        // Copy first: listeners may subscribe or cancel while being told.
        const auto entries = _state->entries;
        std::weak_ptr<State> weak = _state;
        for (const auto &e : entries) {
            auto s = weak.lock();
            if (!s)
                return;
            const bool stillThere = std::any_of(s->entries.begin(), s->entries.end(),
                                                [&](const Entry &x) { return x.id == e.id; });
            if (stillThere)
                (*e.fn)(args...);
        }
    }

    bool empty() const { return _state->entries.empty(); }
    std::size_t size() const { return _state->entries.size(); }

private:
    struct Entry {
        int id;
        std::shared_ptr<Listener> fn;
    };
    struct State {
        int nextId = 0;
        std::vector<Entry> entries;
    };
    std::shared_ptr<State> _state = std::make_shared<State>();
};

// A current value with change listeners. Listeners run only on an actual change.
template<typename T>
class Observable {
public:
    using Listener = std::function<void(const T &)>;

    Observable() = default;
    explicit Observable(T initial) : _value(std::move(initial)) {}
    Observable(const Observable &) = delete;
    Observable &operator=(const Observable &) = delete;

    const T &value() const { return _value; }
    const T &operator()() const { return _value; }

    // Sets the value; tells the listeners when it changed.
    void set(T value)
    {
        if constexpr (std::equality_comparable<T>) {
            if (_value == value)
                return;
        }
        _value = std::move(value);
        _listeners.notify(_value);
    }

    // In-place access without an announcement (maps filled as results arrive).
    T &mutableValue() { return _value; }

    // Tells the listeners about the current value.
    void notify() { _listeners.notify(_value); }

    [[nodiscard]] Subscription listen(Listener listener) { return _listeners.add(std::move(listener)); }
    std::size_t listenerCount() const { return _listeners.size(); }

private:
    T _value{};
    ListenerList<T> _listeners;
};

} // namespace qorb
