#pragma once

#include "platform/json.h"

#include <QString>

#include <functional>

// Sink of activity events and screen views. Nothing is recorded, logged or sent on this
// build; tests can watch the calls through a sink.
class ActivityTracker {
public:
    using Sink = std::function<void(const QString &name, const Json &parameters)>;

    void trackEvent(const QString &name, const Json &parameters = Json::object());
    // Reaches the sink as "screen_view" with "screen_class" and "screen_name".
    void trackScreenView(const QString &screenClass, const QString &screenName);

    // Empty to stop watching.
    static void setSinkForTesting(Sink sink);
};
