/*
 * Carries out a tap on a banner: an internal action pushes a named route, an external one goes to
 * the launch callback. Each path checks the action first and reports the outcome through the event
 * callback as either a click or an error, not both. Internal clicks are recorded before the route
 * is pushed, external ones after the launcher has reported success.
 */
#include "logic/banner/banner_action_dispatcher.h"

#include "platform/detached_task.h"

#include <QUrl>

// A QLoggingCategory cannot be copied, so a reference is kept and the category must outlive the
// dispatcher.
BannerActionDispatcher::BannerActionDispatcher(EventCallback onEvent, UrlLaunch launchUrl,
                                               const QLoggingCategory &log)
    : _onEvent(std::move(onEvent)), _launchUrl(std::move(launchUrl)), _log(log)
{
}

// An empty result means that the view has no screen; _dispatchInternal reports it as an error.
QString BannerActionDispatcher::routeFor(BannerActionView view)
{
    switch (view) {
    case BannerActionView::productDetail: return QStringLiteral("/product_detail");
    case BannerActionView::productCategory: return QStringLiteral("/product_category");
    case BannerActionView::orders: return QStringLiteral("/order");
    case BannerActionView::rma: return QStringLiteral("/rma");
    case BannerActionView::unknown: break;
    }
    return {};
}

// The arguments are taken by value because an external launch suspends this coroutine.
// _dispatchInternal can take references, since it finishes without suspending.
QCoro::Task<void> BannerActionDispatcher::dispatch(BannerAction action, PushNamed pushNamed)
{
    switch (action.type) {
    case BannerActionType::internal: _dispatchInternal(action, pushNamed); break;
    case BannerActionType::external: co_await _dispatchExternal(action); break;
    case BannerActionType::unknown: _trackActionError(action, QStringLiteral("Unknown action type")); break;
    }
}

void BannerActionDispatcher::_dispatchInternal(const BannerAction &action, const PushNamed &pushNamed)
{
    const QString route = routeFor(action.view);
    if (route.isEmpty()) {
        _trackActionError(action, QStringLiteral("Unsupported internal view: ") + BannerAction::viewName(action.view));
        return;
    }
    // The two product views cannot open without a record, while orders and rma can; for those an
    // id is optional and is passed on when present.
    const bool needsId =
        action.view == BannerActionView::productDetail || action.view == BannerActionView::productCategory;
    if (needsId && !action.id) {
        _trackActionError(action,
                          QStringLiteral("Missing required params.id for ") + BannerAction::viewName(action.view));
        return;
    }
    _trackClick(action);
    // An id travels as a qint64 inside the QVariant; a missing one becomes an invalid QVariant,
    // which the receiver can tell from an id of 0.
    if (pushNamed)
        pushNamed(route, action.id ? QVariant::fromValue(*action.id) : QVariant());
}

QCoro::Task<void> BannerActionDispatcher::_dispatchExternal(BannerAction action)
{
    const QString address = action.url.value_or(QString()).trimmed();
    // Strict mode rejects malformed text instead of repairing it. A missing address becomes empty
    // text and is refused below, as is a plain http one.
    const QUrl url(address, QUrl::StrictMode);
    if (address.isEmpty() || !url.isValid() || url.scheme().toLower() != QLatin1String("https")) {
        _trackActionError(action, QStringLiteral("Invalid external URL: ") + address);
        co_return;
    }
    std::exception_ptr failure;
    bool opened = false;
    try {
        // A missing launcher counts as a launch that did not open, so it ends in the same error as
        // a launcher that returns false. A launcher that throws is reported with the exception's
        // own text.
        opened = _launchUrl ? co_await _launchUrl(address) : false;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString text = qorb::exceptionText(failure);
        qCWarning(_log).noquote() << "Banner URL launch failed:" << text;
        _trackActionError(action, text);
        co_return;
    }
    if (!opened) {
        _trackActionError(action, QStringLiteral("External URL launch failed: ") + address);
        co_return;
    }
    _trackClick(action);
}

void BannerActionDispatcher::_trackClick(const BannerAction &action)
{
    Json parameters = Json::object();
    parameters["view"] = qorb::json::toStd(BannerAction::viewName(action.view));
    // The id is sent as text, so 42 becomes "42", and "0" stands for no id.
    parameters["target_id"] = action.id ? std::to_string(*action.id) : std::string("0");
    parameters["action_type"] = qorb::json::toStd(BannerAction::typeName(action.type));
    if (_onEvent)
        _onEvent(QStringLiteral("home_banner_clicked"), parameters);
}

void BannerActionDispatcher::_trackActionError(const BannerAction &action, const QString &reason)
{
    // The same text goes into the log and the event, so an entry in one can be matched with the
    // other.
    const QString actionJson = action.toJsonText();
    qCWarning(_log).noquote() << "Banner action ignored: " + reason + ". action=" + actionJson;
    Json parameters = Json::object();
    parameters["action_json"] = qorb::json::toStd(actionJson);
    parameters["error"] = qorb::json::toStd(reason);
    if (_onEvent)
        _onEvent(QStringLiteral("home_banner_action_error"), parameters);
}
