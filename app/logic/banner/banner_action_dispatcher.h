#pragma once

#include "logic/banner/banner_action.h"
#include "platform/json.h"

#include <QCoro/QCoroTask>
#include <QLoggingCategory>
#include <QString>
#include <QVariant>

#include <functional>

// Carries out a banner action: pushes one of the root view's routes or opens an https page,
// and reports the click or the reason for ignoring the action.
class BannerActionDispatcher {
public:
    using EventCallback = std::function<void(const QString &name, const Json &parameters)>;
    // Answers whether the address was opened; may also fail.
    using UrlLaunch = std::function<QCoro::Task<bool>(QString address)>;
    // Pushes a named route with its argument on the navigator of the screen.
    using PushNamed = std::function<void(const QString &route, const QVariant &argument)>;

    BannerActionDispatcher(EventCallback onEvent, UrlLaunch launchUrl, const QLoggingCategory &log);

    QCoro::Task<void> dispatch(BannerAction action, PushNamed pushNamed);

    // The route an internal view opens; empty for none.
    static QString routeFor(BannerActionView view);

private:
    void _dispatchInternal(const BannerAction &action, const PushNamed &pushNamed);
    QCoro::Task<void> _dispatchExternal(BannerAction action);
    void _trackClick(const BannerAction &action);
    void _trackActionError(const BannerAction &action, const QString &reason);

    EventCallback _onEvent;
    UrlLaunch _launchUrl;
    const QLoggingCategory &_log;
};
