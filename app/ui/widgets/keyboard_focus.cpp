#include "ui/widgets/keyboard_focus.h"

#include "ui/theme/app_theme.h"
#include "ui/widgets/app_event_filter.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QRadioButton>

#include <algorithm>

namespace {

// The control the ring is drawn for: the focused widget when Tab reaches it, outside a popup.
QWidget *ringed()
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus || focus->isWindow() || !(focus->focusPolicy() & Qt::TabFocus)
        || focus->window()->windowType() == Qt::Popup)
        return nullptr;
    return focus;
}

// A scrolling control paints its content in its viewport, which covers it: the ring goes there.
QWidget *ringSurface(QWidget *control)
{
    if (auto *area = qobject_cast<QAbstractScrollArea *>(control))
        return area->viewport();
    return control;
}

// A dark line around a light one, inside the edge of `rect`.
void paintRing(QPainter &painter, const QRect &rect)
{
    const auto &t = AppTheme::tokens();
    constexpr qreal line = 2;
    const QRectF outer = QRectF(rect).adjusted(line / 2, line / 2, -line / 2, -line / 2);
    const QRectF inner = outer.adjusted(line, line, -line, -line);
    const qreal radius = std::min<qreal>(12, outer.height() / 2);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(t.text, line));
    painter.drawRoundedRect(outer, radius, radius);
    painter.setPen(QPen(t.surface, line));
    painter.drawRoundedRect(inner, std::max<qreal>(0, radius - line), std::max<qreal>(0, radius - line));
    painter.restore();
}

class KeyboardFocusFilter : public QObject {
public:
    explicit KeyboardFocusFilter(QApplication *app) : QObject(app)
    {
        connect(app, &QApplication::focusChanged, this, [this](QWidget *, QWidget *) { _follow(); });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            return _pressOnEnter(watched, static_cast<QKeyEvent *>(event));
        if (event->type() != QEvent::Paint || !_surface || watched != _surface.data())
            return false;
        // The widget paints itself first, then the ring goes over it, inside the same paint.
        auto *surface = static_cast<QWidget *>(watched);
        const bool handled = watched->event(event);
        QPainter painter(surface);
        paintRing(painter, surface->rect());
        return handled;
    }

private:
    // Enter or Return on the focused button presses it once; a held key does not repeat it.
    static bool _pressOnEnter(QObject *watched, const QKeyEvent *key)
    {
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            || (key->modifiers() & ~Qt::KeypadModifier))
            return false;
        // Only the focused widget, not the parents the event travels up to.
        auto *button = qobject_cast<QAbstractButton *>(watched);
        if (!button || button != button->window()->focusWidget() || qobject_cast<QCheckBox *>(button)
            || qobject_cast<QRadioButton *>(button))
            return false;
        if (!key->isAutoRepeat() && button->isEnabled())
            button->click();
        return true;
    }

    void _follow()
    {
        QWidget *control = ringed();
        QWidget *surface = control ? ringSurface(control) : nullptr;
        if (surface == _surface)
            return;
        if (_surface)
            _surface->update();
        _surface = surface;
        if (_surface)
            _surface->update();
    }

    QPointer<QWidget> _surface;
};

} // namespace

namespace KeyboardFocus {

void install(QApplication &app)
{
    installAppEventFilter<KeyboardFocusFilter>(app, QStringLiteral("qorbKeyboardFocus"));
}

} // namespace KeyboardFocus
