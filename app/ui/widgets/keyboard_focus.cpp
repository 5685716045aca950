#include "ui/widgets/keyboard_focus.h"

#include "ui/theme/app_theme.h"
#include "ui/widgets/app_event_filter.h"
#include "ui/widgets/step_press_gate.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QRadioButton>
#include <QScrollArea>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTimer>

namespace {

// The ring's two lines, a light one against the control and a dark one around it.
constexpr int kLine = 2;
constexpr int kBand = 2 * kLine;
constexpr int kUnbounded = 1 << 24;

// The control the ring is drawn for: the focused widget when Tab reaches it, outside a popup.
QWidget *ringed()
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus || focus->isWindow() || !(focus->focusPolicy() & Qt::TabFocus)
        || focus->window()->windowType() == Qt::Popup || !focus->isVisible())
        return nullptr;
    return focus;
}

// A widget over the focused control's window that draws the ring around the control, outside
// its rectangle. Its mask leaves the control's rectangle out, so the control shows exactly what
// it paints, and every mouse event passes through it.
class FocusRing : public QWidget {
public:
    explicit FocusRing(QWidget *window) : QWidget(window)
    {
        setObjectName(QStringLiteral("qorbFocusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        AppTheme::markDecorative(this);
    }

    // `outer` is the ring's outer edge and `shown` the part of it that may show (the sides of a
    // control cut by a scrolling parent have none), both in the window's coordinates. The ring
    // is `kBand` wide inside `outer`; what it encloses is the control's and stays uncovered.
    // It lies right above the part of the window that holds `control`, under what was put
    // above that part (a snack bar, a drawer): those cover the ring as they cover the control.
    void place(const QRect &outer, const QRect &shown, QWidget *control)
    {
        const QRect ring = outer.translated(-shown.topLeft());
        _stackAbove(control);
        if (shown == geometry() && ring == _outer && isVisible())
            return;
        _outer = ring;
        setGeometry(shown);
        setMask(_band());
        show();
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const auto &t = AppTheme::tokens();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setClipRegion(_band());
        const QRectF outer(_outer);
        painter.setBrush(t.text);
        painter.drawRoundedRect(outer, kBand, kBand);
        painter.setBrush(t.surface);
        painter.drawRoundedRect(outer.adjusted(kLine, kLine, -kLine, -kLine), kLine, kLine);
    }

private:
    void _stackAbove(QWidget *control)
    {
        QWidget *branch = control;
        while (branch->parentWidget() != parentWidget())
            branch = branch->parentWidget();
        const QObjectList &siblings = parentWidget()->children();
        for (qsizetype i = siblings.indexOf(branch) + 1; i < siblings.size(); ++i) {
            auto *above = qobject_cast<QWidget *>(siblings[i]);
            if (above && above != this && !above->isWindow()) {
                stackUnder(above);
                return;
            }
        }
        raise();
    }

    QRegion _band() const
    {
        return QRegion(rect()).subtracted(QRegion(_outer.adjusted(kBand, kBand, -kBand, -kBand)));
    }

    QRect _outer;
};

// Watches focus and where the focused control goes; it never takes a control's own events.
class KeyboardFocusFilter : public QObject {
public:
    explicit KeyboardFocusFilter(QApplication *app) : QObject(app)
    {
        _pending.setSingleShot(true);
        _pending.setInterval(0);
        connect(&_pending, &QTimer::timeout, this, [this] { _follow(); });
        connect(app, &QApplication::focusChanged, this, [this](QWidget *, QWidget *) { _pending.start(); });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            _focusHiding = false;
            _noteTab(static_cast<QKeyEvent *>(event));
            return _pressOnEnter(watched, static_cast<QKeyEvent *>(event));
        case QEvent::MouseButtonPress:
            _focusHiding = false;
            break;
        case QEvent::FocusOut:
            if (watched->isWidgetType()) // the widget's style is told too
                _leaving = static_cast<QWidget *>(watched);
            break;
        case QEvent::FocusIn:
            if (watched->isWidgetType())
                _noteReason(static_cast<QFocusEvent *>(event)->reason());
            break;
        case QEvent::Hide:
            // Qt hands the focus of a control that hides on to the next one as if by Tab.
            if (watched->isWidgetType() && QApplication::focusWidget()
                && (watched == QApplication::focusWidget()
                    || static_cast<QWidget *>(watched)->isAncestorOf(QApplication::focusWidget()))) {
                _focusHiding = true;
                _pending.start();
            }
            [[fallthrough]];
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
            // The control, or a parent of it: a page that scrolls, a panel that closes.
            if (_control && watched->isWidgetType() && !_pending.isActive()
                && (watched == _control.data() || static_cast<QWidget *>(watched)->isAncestorOf(_control)))
                _pending.start();
            break;
        default:
            break;
        }
        return false;
    }

private:
    // Enter or Return on the focused button presses it once; a held key does not repeat it.
    bool _pressOnEnter(QObject *watched, const QKeyEvent *key)
    {
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            || (key->modifiers() & ~Qt::KeypadModifier))
            return false;
        // Only the focused widget, not the parents the event travels up to.
        auto *button = qobject_cast<QAbstractButton *>(watched);
        if (!button || button != button->window()->focusWidget() || qobject_cast<QCheckBox *>(button)
            || qobject_cast<QRadioButton *>(button))
            return false;
        // A screen just brought up by a press takes none yet (the second of a double Enter).
        if (!key->isAutoRepeat() && button->isEnabled() && !StepPressGate::holdsPresses(button)) {
            // What the press hides passes its focus on by the keyboard.
            const QScopedValueRollback pressing(_pressing, true);
            button->click();
        }
        return true;
    }

    // Tab is the keyboard in use, wherever the control it leaves puts the focus (perhaps where
    // Qt put it as a panel closed).
    void _noteTab(const QKeyEvent *key)
    {
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
            && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) && !_byKeyboard) {
            _byKeyboard = true;
            _pending.start();
        }
    }

    // A click hides the ring until the keyboard moves focus again; focus set by the program,
    // given back with the window or passed on from a control that hid keeps what the last move
    // showed.
    void _noteReason(Qt::FocusReason reason)
    {
        const bool tab = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
        const bool passedOn = !_pressing && _focusHiding && _leaving && !_leaving->isVisible();
        if (reason == Qt::MouseFocusReason)
            _byKeyboard = false;
        else if ((tab && !passedOn) || reason == Qt::ShortcutFocusReason)
            _byKeyboard = true;
        _focusHiding = false;
        _pending.start();
    }

    void _follow()
    {
        _focusHiding = false;
        QWidget *control = _byKeyboard ? ringed() : nullptr;
        // Watched even while it cannot wear the ring: a control focused before it or its panel
        // shows gets the ring once it shows.
        _control = _byKeyboard ? QApplication::focusWidget() : nullptr;
        if (!control) {
            _drop();
            return;
        }
        QWidget *window = control->window();
        // The control's rectangle, the part of it its parents leave in view, and the room the
        // ring has around it: the window, less what a scrolling parent's viewport cuts off.
        QRect rect = control->rect();
        QRect visible = rect;
        QRect room(QPoint(-kUnbounded, -kUnbounded), QPoint(kUnbounded, kUnbounded));
        for (QWidget *w = control; w != window; w = w->parentWidget()) {
            QWidget *parent = w->parentWidget();
            rect.translate(w->pos());
            visible.translate(w->pos());
            visible &= parent->rect();
            room.translate(w->pos());
            if (parent == window || _isViewport(parent))
                room &= parent->rect();
        }
        // A panel that covers its whole window (a veil that takes keys while work runs) is not a
        // control: a ring just inside the window's edges would frame the window itself.
        if (visible.isEmpty() || rect.contains(window->rect())) {
            _drop();
            return;
        }
        // A side that its view cuts by no more than the ring's width (a strip scrolled a pixel
        // short) still shows, at the view's edge.
        if (visible.left() > rect.left() && visible.left() - rect.left() <= kBand)
            rect.setLeft(visible.left());
        if (visible.top() > rect.top() && visible.top() - rect.top() <= kBand)
            rect.setTop(visible.top());
        if (visible.right() < rect.right() && rect.right() - visible.right() <= kBand)
            rect.setRight(visible.right());
        if (visible.bottom() < rect.bottom() && rect.bottom() - visible.bottom() <= kBand)
            rect.setBottom(visible.bottom());
        // Each side of the ring lies outside the control where there is room for it, and just
        // inside the control's edge where the window or a viewport ends too close. A side the
        // control is cut on shows none.
        const auto inside = [](int space, bool cut) { return !cut && space < kBand; };
        QRect outer = rect.adjusted(-kBand, -kBand, kBand, kBand);
        if (inside(rect.left() - room.left(), visible.left() > rect.left()))
            outer.setLeft(rect.left());
        if (inside(rect.top() - room.top(), visible.top() > rect.top()))
            outer.setTop(rect.top());
        if (inside(room.right() - rect.right(), visible.right() < rect.right()))
            outer.setRight(rect.right());
        if (inside(room.bottom() - rect.bottom(), visible.bottom() < rect.bottom()))
            outer.setBottom(rect.bottom());
        QRect shown = outer;
        if (visible.left() > rect.left())
            shown.setLeft(visible.left());
        if (visible.top() > rect.top())
            shown.setTop(visible.top());
        if (visible.right() < rect.right())
            shown.setRight(visible.right());
        if (visible.bottom() < rect.bottom())
            shown.setBottom(visible.bottom());
        if (!_ring || _ring->parentWidget() != window) {
            if (_ring)
                _ring->setParent(window);
            else
                _ring = new FocusRing(window);
        }
        _ring->place(outer, shown, control);
    }

    // A scrolling parent's viewport: what lies past its edges does not show.
    static bool _isViewport(const QWidget *w)
    {
        const auto *area = qobject_cast<const QAbstractScrollArea *>(w->parentWidget());
        return area && area->viewport() == w;
    }

    // The ring exists only while it shows: a window keeps no child of ours once its focused
    // control has gone.
    void _drop() { delete _ring.data(); }

    QTimer _pending;
    QPointer<QWidget> _control;
    QPointer<FocusRing> _ring;
    QPointer<QWidget> _leaving; // the control the focus last left
    bool _byKeyboard = true;
    bool _focusHiding = false; // the focused control, or a panel holding it, is hiding
    bool _pressing = false;    // a button pressed by Enter is at work
};

// Shows `stop` whole in each scroll area that holds it.
void reveal(QWidget *stop)
{
    for (QWidget *p = stop->parentWidget(); p; p = p->parentWidget()) {
        auto *area = qobject_cast<QScrollArea *>(p);
        if (!area || !area->widget() || !area->widget()->isAncestorOf(stop))
            continue;
        // All of the stop, not only a text field's cursor, which is all a scroll area would
        // show; one larger than the view shows its start, where it is read from, and stays.
        const QRect rect(stop->mapTo(area->widget(), QPoint()), stop->size());
        constexpr int margin = 16;
        const QSize view = area->viewport()->size();
        const bool tall = rect.height() + 2 * margin > view.height();
        const bool wide = rect.width() > view.width();
        if (tall)
            area->verticalScrollBar()->setValue(rect.top() - margin);
        area->ensureVisible(wide ? rect.left() : rect.center().x(), tall ? rect.top() : rect.center().y(),
                            wide ? 0 : rect.width() / 2, tall ? 0 : rect.height() / 2 + margin);
    }
}

// Keeps a stop that Tab reached in view while it has the focus and its page is laid out again
// (a list that loads above it, a message that shows): it moves within what scrolls, which a
// scroll does not do.
class KeptInView : public QObject {
public:
    explicit KeptInView(QWidget *stop) : QObject(stop), _stop(stop)
    {
        setObjectName(QStringLiteral("qorbKeptInView"));
        _again.setSingleShot(true);
        _again.setInterval(0);
        connect(&_again, &QTimer::timeout, this, [this] {
            // Its window's focused control, also while another window is in front.
            if (_stop->window()->focusWidget() == _stop)
                reveal(_stop);
        });
        // The stop and its parents inside the outermost page that scrolls.
        QWidget *content = nullptr;
        for (QWidget *p = stop->parentWidget(); p; p = p->parentWidget()) {
            if (auto *area = qobject_cast<QScrollArea *>(p); area && area->widget() && area->widget()->isAncestorOf(stop))
                content = area->widget();
        }
        for (QWidget *w = stop; w && w != content; w = w->parentWidget())
            w->installEventFilter(this);
        // Gone once another control of its window takes the focus: a popup of its own or
        // another window takes it only for a while.
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
            if (now && now != _stop && now->window() == _stop->window()) {
                setObjectName(QString()); // a stop focused again gets a keeper of its own
                deleteLater();
            }
        });
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
            _again.start();
        return false;
    }

private:
    QWidget *_stop;
    QTimer _again;
};

// The first stop Tab reaches inside `content`, not counting a page that scrolls the others.
QWidget *firstStopIn(QWidget *content)
{
    for (QWidget *w = content->nextInFocusChain(); w && w != content; w = w->nextInFocusChain()) {
        if (content->isAncestorOf(w) && KeyboardFocus::isTabStop(w) && !qobject_cast<QAbstractScrollArea *>(w))
            return w;
    }
    return nullptr;
}

// Waits on content that holds the focus while it builds its controls, and hands the focus to its
// first stop once one shows; gone once it did, once the focus went elsewhere, or after a while.
class FirstStopWait : public QObject {
public:
    FirstStopWait(QWidget *content, std::function<QWidget *()> first)
        : QObject(content), _content(content), _first(std::move(first))
    {
        setObjectName(QStringLiteral("qorbFirstStopWait"));
        _again.setSingleShot(true);
        _again.setInterval(0);
        connect(&_again, &QTimer::timeout, this, [this] { _try(); });
        _watch(content);
        constexpr int giveUpMs = 60000;
        QTimer::singleShot(giveUpMs, this, [this] { deleteLater(); });
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::ChildAdded:
            if (auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child()))
                _watch(child);
            _again.start();
            break;
        case QEvent::Show:
        case QEvent::EnabledChange:
            _again.start();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void _watch(QWidget *w)
    {
        w->installEventFilter(this);
        for (QWidget *child : w->findChildren<QWidget *>())
            child->installEventFilter(this);
    }

    void _try()
    {
        if (_content->window()->focusWidget() != _content) {
            deleteLater();
            return;
        }
        if (QWidget *stop = _first()) {
            stop->setFocus(Qt::OtherFocusReason);
            deleteLater();
        }
    }

    QWidget *_content;
    std::function<QWidget *()> _first;
    QTimer _again;
};

} // namespace

namespace KeyboardFocus {

void focusFirstStop(QWidget *content, std::function<QWidget *()> first)
{
    delete content->findChild<FirstStopWait *>(QStringLiteral("qorbFirstStopWait"), Qt::FindDirectChildrenOnly);
    if (!first)
        first = [content] { return firstStopIn(content); };
    if (QWidget *stop = first()) {
        stop->setFocus(Qt::OtherFocusReason);
        return;
    }
    content->setFocus(Qt::OtherFocusReason);
    new FirstStopWait(content, std::move(first));
}

void install(QApplication &app)
{
    installAppEventFilter<KeyboardFocusFilter>(app, QStringLiteral("qorbKeyboardFocus"));
}

bool isTabStop(const QWidget *w)
{
    return w && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !w->focusProxy() && w->isEnabled()
           && w->isVisibleTo(w->window());
}

bool moveAlong(const QList<QWidget *> &order, bool next)
{
    int at = -1;
    for (QWidget *w = QApplication::focusWidget(); w && at < 0; w = w->parentWidget())
        at = int(order.indexOf(w));
    if (at < 0)
        return false;
    const int n = int(order.size());
    focusStop(order[(at + (next ? 1 : n - 1)) % n], next);
    return true;
}

void focusStop(QWidget *stop, bool next)
{
    stop->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    reveal(stop);
    if (stop->hasFocus() && !stop->findChild<QObject *>(QStringLiteral("qorbKeptInView"), Qt::FindDirectChildrenOnly))
        new KeptInView(stop);
}

} // namespace KeyboardFocus
