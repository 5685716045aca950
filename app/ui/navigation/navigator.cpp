/*
 * Keeps a stack of named routes and shows the top one in a stacked widget. Pushing wraps the page
 * in a frame with a back bar where it can be left, records an entry and then shows it; removing
 * takes the entry off the stack, completes whoever awaits it, notifies the page and schedules the
 * frame for deletion. Public operations combine these steps and end by showing the top route,
 * which moves the focus and emits routesChanged. The order matters, because whether a page gets a
 * back bar depends on the stack at the moment it is pushed.
 */
#include "ui/navigation/navigator.h"
#include "ui/navigation/back_key.h"

#include "platform/completion.h"
#include "platform/translations.h"
#include "ui/theme/app_theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLoggingCategory>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcNavigator, "qorb.navigator")

namespace {

// The back bar's button label follows the locale.
class BackButton : public QPushButton {
public:
    explicit BackButton(QWidget *parent) : QPushButton(parent)
    {
        setObjectName(QStringLiteral("navigatorBack"));
        AppTheme::setRole(this, "back");
        setCursor(Qt::PointingHandCursor);
        _retranslate();
        connect(&qorb::Translations::instance(), &qorb::Translations::localeChanged, this, [this] { _retranslate(); });
    }

private:
    void _retranslate()
    {
        const QString label = qorb::tr(QStringLiteral("Back"));
        // Without the icon font the arrow is part of the text, giving "← Back". The accessible
        // name leaves it out, so a screen reader reads just the word.
        const QString arrow = AppTheme::hasIconFont() ? QString() : QStringLiteral("← ");
        setText(arrow + label);
        setAccessibleName(label);
    }
};
} // namespace

Navigator::Navigator(RouteTable routes, QWidget *parent)
    : QWidget(parent), _routes(std::move(routes)), _stackWidget(new QStackedWidget(this))
{
    setObjectName(QStringLiteral("navigator"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_stackWidget);
}

// Completes pending awaits with no value, so coroutines waiting on a route are not left suspended
// when the navigator goes away.
Navigator::~Navigator()
{
    for (Entry &entry : _stack) {
        if (entry.completion)
            entry.completion->complete(std::nullopt);
    }
}

// Returns the page itself when no back bar is wanted, so an entry's frame and page can be the same
// widget. The ownBackProperty is read here once, so a page must set it before it is pushed.
QWidget *Navigator::_wrap(QWidget *page, bool withBack)
{
    if (!withBack || page->property(ownBackProperty).toBool())
        return page;
    auto *frame = new QWidget;
    frame->setObjectName(QStringLiteral("routeFrame"));
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new QWidget(frame);
    bar->setObjectName(QStringLiteral("routeBackBar"));
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 6, 8, 0);
    auto *back = new BackButton(bar);
    connect(back, &QPushButton::clicked, this, [this] { pop(); });
    // The shortcut works while focus is inside the frame, which is why _showTop() moves focus into
    // the new top route.
    BackKey::install(frame, [this] { pop(); });
    barLayout->addWidget(back);
    barLayout->addStretch();
    layout->addWidget(bar);
    layout->addWidget(page, 1);
    return frame;
}

void Navigator::_pushEntry(QWidget *page, const QString &name, const QVariant &arguments)
{
    // The start gate "/" is a root page wherever it sits: no back control, no Esc.
    const bool withBack = !_stack.empty() && name != QStringLiteral("/");
    // The emptiness test must come before the entry is added, or the home itself would count as a
    // route below and get a back bar.
    QWidget *frame = _wrap(page, withBack);
    _stack.push_back(Entry{RouteSettings{name, arguments}, frame, page, nullptr});
    _stackWidget->addWidget(frame);
    qCDebug(lcNavigator) << "push" << name;
}

// The static registers the event type on the first call and returns that same number afterwards,
// so a page can compare incoming events with it.
QEvent::Type Navigator::routeEndedEvent()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

void Navigator::_removeEntry(std::size_t index, std::optional<QVariant> result)
{
    // The entry is copied out and erased before anyone is told, so code that reacts to the
    // completion or the event finds a stack without this route.
    Entry entry = _stack[index];
    _stack.erase(_stack.begin() + std::ptrdiff_t(index));
    if (entry.completion)
        entry.completion->complete(std::move(result));
    if (entry.page) {
        QEvent ended(routeEndedEvent());
        // sendEvent delivers synchronously, so the page handles the event before its frame is
        // hidden.
        QCoreApplication::sendEvent(entry.page, &ended);
    }
    if (entry.frame) {
        _stackWidget->removeWidget(entry.frame);
        entry.frame->hide();
        // Deletion is deferred because the pop may come from a signal of this very frame, such as
        // its back button, which must survive until its handler returns.
        entry.frame->deleteLater();
    }
}

void Navigator::_showTop()
{
    if (_stack.empty())
        return;
    QWidget *top = _stack.back().frame;
    _stackWidget->setCurrentWidget(top);
    // Keyboard focus moves into the new top route so that Esc reaches it.
    if (top && !top->isAncestorOf(QApplication::focusWidget()))
        top->setFocus(Qt::OtherFocusReason);
    emit routesChanged();
}

// The old routes go first, from the top down, so that the new page meets an empty stack and gets
// no back bar.
void Navigator::setHome(QWidget *page, const QString &name)
{
    while (!_stack.empty())
        _removeEntry(_stack.size() - 1);
    _pushEntry(page, name, {});
    _showTop();
}

void Navigator::push(QWidget *page, const QString &name, const QVariant &arguments)
{
    _pushEntry(page, name, arguments);
    _showTop();
}

bool Navigator::pushNamed(const QString &name, const QVariant &arguments)
{
    auto it = _routes.constFind(name);
    if (it == _routes.constEnd()) {
        qCWarning(lcNavigator) << "Unknown route" << name;
        return false;
    }
    push((*it)(RouteSettings{name, arguments}), name, arguments);
    return true;
}

// Taking the shared pointer by value keeps the completion alive in the coroutine after
// _removeEntry() has dropped the entry's own reference.
QCoro::Task<std::optional<QVariant>> Navigator::_awaitCompletion(std::shared_ptr<RouteCompletion> completion)
{
    co_return co_await completion->wait();
}

QCoro::Task<std::optional<QVariant>> Navigator::pushAndAwait(QWidget *page, QString name, QVariant arguments)
{
    push(page, name, arguments);
    auto completion = std::make_shared<RouteCompletion>();
    // The completion goes on the entry that is on top once push() has returned.
    _stack.back().completion = completion;
    return _awaitCompletion(std::move(completion));
}

QCoro::Task<std::optional<QVariant>> Navigator::pushNamedAndAwait(QString name, QVariant arguments)
{
    auto completion = std::make_shared<RouteCompletion>();
    if (pushNamed(name, arguments))
        _stack.back().completion = completion;
    else
        completion->complete(std::nullopt);
    return _awaitCompletion(std::move(completion));
}

bool Navigator::pop()
{
    return _popTop(std::nullopt);
}

bool Navigator::pop(const QVariant &result)
{
    return _popTop(result);
}

bool Navigator::_popTop(std::optional<QVariant> result)
{
    // The home stays: with "/" and "order_detail" the first pop returns true and leaves one route,
    // the next returns false.
    if (_stack.size() <= 1)
        return false;
    qCDebug(lcNavigator) << "pop" << _stack.back().settings.name << "with result:" << result.has_value();
    _removeEntry(_stack.size() - 1, std::move(result));
    _showTop();
    return true;
}

void Navigator::replace(QWidget *page, const QString &name, const QVariant &arguments)
{
    if (_stack.empty()) {
        setHome(page, name);
        return;
    }
    // The old top's index is taken before the push. With two routes it is 1, the new entry lands
    // at 2, and removing 1 moves it down to 1. Whoever awaited the old route gets no value.
    const std::size_t top = _stack.size() - 1;
    _pushEntry(page, name, arguments);
    _removeEntry(top);
    _showTop();
}

void Navigator::pushAndRemoveUntil(QWidget *page, const QString &name, const QVariant &arguments,
                                   const std::function<bool(const QString &)> &keep)
{
    std::size_t keepUpTo = 0; // number of routes kept below the new one
    // The scan starts at the home, so the lowest match wins. With "/", "a", "b", "a" and a keep
    // that accepts "a", keepUpTo becomes 2 and the upper "b" and "a" are removed.
    for (std::size_t i = 0; i < _stack.size(); ++i) {
        if (keep(_stack[i].settings.name)) {
            keepUpTo = i + 1;
            break;
        }
    }
    while (_stack.size() > keepUpTo)
        _removeEntry(_stack.size() - 1);
    _pushEntry(page, name, arguments);
    if (keepUpTo == 0 && _stack.size() == 1) {
        // The new route became the home: it needs no back bar. Rebuild without it.
        Entry &e = _stack.front();
        if (e.frame != e.page) {
            QWidget *pageWidget = e.page;
            QWidget *oldFrame = e.frame;
            // The page moves straight into the stack: never a window of its own meanwhile.
            _stackWidget->removeWidget(oldFrame);
            _stackWidget->addWidget(pageWidget);
            oldFrame->hide();
            oldFrame->deleteLater();
            e.frame = pageWidget;
        }
    }
    _showTop();
}

bool Navigator::pushNamedAndRemoveUntil(const QString &name, const QVariant &arguments,
                                        const std::function<bool(const QString &)> &keep)
{
    // The lookup comes before any removal, so an unknown name leaves the stack as it was.
    auto it = _routes.constFind(name);
    if (it == _routes.constEnd()) {
        qCWarning(lcNavigator) << "Unknown route" << name;
        return false;
    }
    pushAndRemoveUntil((*it)(RouteSettings{name, arguments}), name, arguments, keep);
    return true;
}

QString Navigator::currentRouteName() const
{
    return _stack.empty() ? QString() : _stack.back().settings.name;
}

QWidget *Navigator::currentPage() const
{
    return _stack.empty() ? nullptr : _stack.back().page.data();
}

QStringList Navigator::routeNames() const
{
    QStringList names;
    for (const Entry &e : _stack)
        names << e.settings.name;
    return names;
}

// The pointer leads into the _stack vector, so it must not be kept across a push or removal.
const RouteSettings *Navigator::settingsOf(const QWidget *page) const
{
    for (const Entry &e : _stack) {
        if (e.page == page)
            return &e.settings;
    }
    return nullptr;
}

// The search starts at the parent, so passing a navigator finds the one around it. A page that has
// not been pushed yet usually has no navigator above it and yields nullptr.
Navigator *Navigator::of(const QWidget *widget)
{
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *nav = qobject_cast<Navigator *>(w))
            return nav;
    }
    return nullptr;
}

const RouteSettings *Navigator::routeOf(const QWidget *widget)
{
    Navigator *nav = of(widget);
    if (!nav)
        return nullptr;
    // Climbs from the widget until an ancestor is the page of an entry. The back bar's frame lies
    // above the page and is not matched, so widgets in the bar itself have no route.
    for (const QWidget *w = widget; w && w != nav; w = w->parentWidget()) {
        if (const RouteSettings *s = nav->settingsOf(w))
            return s;
    }
    return nullptr;
}
