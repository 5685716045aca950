#pragma once

// Usage:
//   navigator->push(page, "order_detail");                 // push and forget
//   auto result = co_await navigator->pushAndAwait(page, "retake_wizard");
//   ...inside the pushed page: Navigator::of(this)->pop(QVariant(value));
// An awaited route completes with the value it was popped with, or with none when it
// was left by Esc or the back control, replaced, or removed by push-and-remove-until.
// The caller re-checks its own lifetime after the await, as after any await.

#include "platform/completion.h"

#include <QCoro/QCoroTask>

#include <QEvent>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QStackedWidget;

// Name and argument of one route, as the page sees them.
struct RouteSettings {
    QString name;
    QVariant arguments;
};

// Builds a route's page from its settings.
using RouteBuilder = std::function<QWidget *(const RouteSettings &settings)>;
// Route names (paths) → builders.
using RouteTable = QHash<QString, RouteBuilder>;

// The end of one awaited route: its popping value, or none.
using RouteCompletion = qorb::Completion<QVariant>;

// A stack of named routes over a stacked widget. The first route is the home; every
// route pushed above it can be left with Esc or the back control the navigator adds,
// except the root page "/", which never gets one.
class Navigator : public QWidget {
    Q_OBJECT
public:
    Navigator(RouteTable routes, QWidget *parent = nullptr);
    // A page with this property true gets no back control or Esc from the navigator:
    // it handles back requests itself.
    static constexpr const char *ownBackProperty = "qorbOwnBack";
    ~Navigator() override;

    // The first route ("/" unless told otherwise); replaces the whole stack.
    void setHome(QWidget *page, const QString &name = QStringLiteral("/"));

    // Pushes a route built on the spot.
    void push(QWidget *page, const QString &name, const QVariant &arguments = {});
    // Pushes a route from the table; false (and nothing pushed) for an unknown name.
    bool pushNamed(const QString &name, const QVariant &arguments = {});
    // Push, then complete when that route ends: with the value it was popped with, or none.
    QCoro::Task<std::optional<QVariant>> pushAndAwait(QWidget *page, QString name, QVariant arguments = {});
    // As above for a route of the table; none at once for an unknown name.
    QCoro::Task<std::optional<QVariant>> pushNamedAndAwait(QString name, QVariant arguments = {});
    // Removes the top route; the home is never popped. False when nothing was popped.
    bool pop();
    // Removes the top route, handing `result` to whoever awaits it.
    bool pop(const QVariant &result);
    // Replaces the top route.
    void replace(QWidget *page, const QString &name, const QVariant &arguments = {});
    // Pushes the page, then removes the routes below it down to (not including) the
    // first route for which keep(name) holds. With no such route only the new one stays.
    void pushAndRemoveUntil(QWidget *page, const QString &name, const QVariant &arguments,
                            const std::function<bool(const QString &)> &keep);
    bool pushNamedAndRemoveUntil(const QString &name, const QVariant &arguments,
                                 const std::function<bool(const QString &)> &keep);

    QString currentRouteName() const;
    QWidget *currentPage() const;
    int depth() const { return int(_stack.size()); }
    QStringList routeNames() const;
    const RouteSettings *settingsOf(const QWidget *page) const;
    bool canPop() const { return _stack.size() > 1; }

    // The route settings of the page that holds the widget (nullptr when none).
    static const RouteSettings *routeOf(const QWidget *widget);
    // Sent to a removed route's page before its deferred deletion:
    // work the page still runs can end at once rather than one event-loop turn later.
    static QEvent::Type routeEndedEvent();
    static Navigator *of(const QWidget *widget);

Q_SIGNALS:
    void routesChanged();

private:
    struct Entry {
        RouteSettings settings;
        QPointer<QWidget> frame; // the page, wrapped with a back bar when it can be left
        QPointer<QWidget> page;
        std::shared_ptr<RouteCompletion> completion; // set while someone awaits the route
    };
    QWidget *_wrap(QWidget *page, bool withBack);
    void _pushEntry(QWidget *page, const QString &name, const QVariant &arguments);
    void _removeEntry(std::size_t index, std::optional<QVariant> result = std::nullopt);
    static QCoro::Task<std::optional<QVariant>> _awaitCompletion(std::shared_ptr<RouteCompletion> completion);
    void _showTop();
    bool _popTop(std::optional<QVariant> result);

    RouteTable _routes;
    QStackedWidget *_stackWidget;
    std::vector<Entry> _stack;
};
