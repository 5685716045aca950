/*
 * Maps each type to a factory and builds the instance on first request. Registration stores
 * type-erased functions in one map; get() creates the instance if needed and notes the creation
 * order, which reset() walks backwards. A type must be registered before get() asks for it.
 */
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace qorb {

// Process-wide registry of lazily created singletons, looked up by type.
class ServiceLocator {
public:
    static ServiceLocator &instance()
    {
        static ServiceLocator locator;
        return locator;
    }

    template<typename T>
    void registerLazySingleton(std::function<std::unique_ptr<T>()> factory, std::function<void(T &)> dispose = {})
    {
        Entry e;
        e.factory = [factory = std::move(factory)]() -> std::shared_ptr<void> {
            // Built as shared_ptr<T> before it becomes shared_ptr<void>, so it still deletes a T.
            return std::shared_ptr<T>(factory().release());
        };
        if (dispose) {
            e.dispose = [dispose = std::move(dispose)](void *p) { dispose(*static_cast<T *>(p)); };
        }
        _entries[std::type_index(typeid(T))] = std::move(e);
    }

    template<typename T>
    bool isRegistered() const
    {
        return _entries.count(std::type_index(typeid(T))) != 0;
    }

    template<typename T>
    bool isCreated() const
    {
        auto it = _entries.find(std::type_index(typeid(T)));
        return it != _entries.end() && it->second.instance;
    }

    template<typename T>
    T &get()
    {
        auto it = _entries.find(std::type_index(typeid(T)));
        if (it == _entries.end())
            throw std::logic_error(std::string("Service not registered: ") + typeid(T).name());
        Entry &e = it->second;
        // If the factory throws, nothing is recorded and the next get() tries again. The order is
        // noted after the factory returns: when A's factory gets B, B is listed first and reset()
        // disposes A before B.
        if (!e.instance) {
            e.instance = e.factory();
            _creationOrder.push_back(std::type_index(typeid(T)));
        }
        return *static_cast<T *>(e.instance.get());
    }

    // Drops every instance and registration; dispose hooks run for created instances,
    // newest first.
    void reset()
    {
        // The registry is emptied before the hooks run, so a hook cannot fetch a service that is
        // being torn down.
        auto entries = std::move(_entries);
        auto order = std::move(_creationOrder);
        _entries.clear();
        _creationOrder.clear();
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            auto found = entries.find(*it);
            // A type registered again after creation can be listed twice; the second visit finds
            // no instance.
            if (found == entries.end() || !found->second.instance)
                continue;
            if (found->second.dispose)
                found->second.dispose(found->second.instance.get());
            found->second.instance.reset();
        }
    }

private:
    struct Entry {
        std::function<std::shared_ptr<void>()> factory;
        std::function<void(void *)> dispose;
        std::shared_ptr<void> instance;
    };
    std::unordered_map<std::type_index, Entry> _entries;
    std::vector<std::type_index> _creationOrder;
};

} // namespace qorb
