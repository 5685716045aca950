/*
 * Passes events and screen views to one sink shared by the whole process, and drops them while
 * none is set.
 */
#include "logic/activity_tracker.h"

namespace {
ActivityTracker::Sink &sink()
{
    // Built on first use, so it exists even if a static object elsewhere calls the tracker early.
    static ActivityTracker::Sink s;
    return s;
}
} // namespace

void ActivityTracker::trackEvent(const QString &name, const Json &parameters)
{
    if (auto &s = sink())
        s(name, parameters);
}

void ActivityTracker::trackScreenView(const QString &screenClass, const QString &screenName)
{
    if (auto &s = sink()) {
        Json parameters = Json::object();
        parameters["screen_class"] = qorb::json::toStd(screenClass);
        parameters["screen_name"] = qorb::json::toStd(screenName);
        s(QStringLiteral("screen_view"), parameters);
    }
}

void ActivityTracker::setSinkForTesting(Sink s)
{
    sink() = std::move(s);
}
