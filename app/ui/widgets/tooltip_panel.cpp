/*
 * Shows content in a bubble with an arrow, on a widget that covers the whole host and so receives
 * the presses beside the bubble. Opening sizes the panel to the host, places the bubble and then
 * moves the focus in; closing gives the focus back, emits closed and lets Qt delete the panel.
 * _place works out the bubble and arrow position that painting and the press test read, so it runs
 * again on each resize.
 */
#include "ui/widgets/tooltip_panel.h"

#include "ui/widgets/step_press_gate.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kArrow = 10;
constexpr int kMargin = 8;
constexpr int kRadius = 10;
} // namespace

TooltipPanel::TooltipPanel(QWidget *host, QWidget *anchor, QWidget *content, Direction direction)
    : QWidget(host), _anchor(anchor), _content(content), _direction(direction)
{
    setObjectName(QStringLiteral("tooltipPanel"));
    setAccessibleName(content->accessibleName());
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    StepPressGate::closesAsDialog(this);
    content->setParent(this);
    hide();
}

// A centre at 400 in a window 600 high gives up; exactly in the middle, or with no anchor or an
// empty window, gives down.
TooltipPanel::Direction TooltipPanel::directionFor(const QWidget *anchor)
{
    const QWidget *top = anchor ? anchor->window() : nullptr;
    if (!top || top->height() <= 0)
        return Direction::down;
    const int centre = anchor->mapTo(top, QPoint(0, anchor->height() / 2)).y();
    return centre > top->height() / 2 ? Direction::up : Direction::down;
}

void TooltipPanel::open()
{
    setGeometry(parentWidget()->rect());
    _place();
    show();
    raise();
    // Focus the panel's first control, or the panel itself.
    setFocus(Qt::PopupFocusReason);
    if (QWidget *next = nextInFocusChain(); next && isAncestorOf(next) && next->focusPolicy() & Qt::TabFocus)
        next->setFocus(Qt::TabFocusReason);
}

void TooltipPanel::close()
{
    // The anchor is a QPointer, so it may have been deleted while the panel was open.
    if (_anchor)
        _anchor->setFocus(Qt::OtherFocusReason);
    Q_EMIT closed();
    QWidget::close();
}

QRect TooltipPanel::bubbleGeometry() const
{
    return _bubble;
}

// In a host 400 wide, a bubble 200 wide at an anchor centred at 380 would start at 280; the clamp
// moves it to 400 - 8 - 200 = 192. The arrow is then clamped as well, from 380 to 371, so that it
// stays clear of the rounded corner.
void TooltipPanel::_place()
{
    const QSize want = _content->sizeHint().expandedTo(_content->minimumSize()).boundedTo(
        QSize(width() - 2 * kMargin, height() - 2 * kMargin - kArrow));
    QRect anchorRect(_anchor ? _anchor->mapTo(parentWidget(), QPoint(0, 0)) : QPoint(width() / 2, height() / 2),
        _anchor ? _anchor->size() : QSize(0, 0));
    int x = anchorRect.center().x() - want.width() / 2;
    x = std::clamp(x, kMargin, std::max(kMargin, width() - kMargin - want.width()));
    int y = _direction == Direction::up ? anchorRect.top() - kArrow - want.height() : anchorRect.bottom() + kArrow;
    y = std::clamp(y, kMargin, std::max(kMargin, height() - kMargin - want.height()));
    _bubble = QRect(QPoint(x, y), want);
    _arrowX = std::clamp(anchorRect.center().x(), _bubble.left() + kRadius + kArrow, _bubble.right() - kRadius - kArrow);
    _content->setGeometry(_bubble);
    update();
}

// Accepting the override makes Qt send Esc on as a plain key press, which keyPressEvent turns into
// a close.
bool TooltipPanel::event(QEvent *event)
{
    // Esc closes the panel rather than the page below it.
    if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void TooltipPanel::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TooltipPanel::mousePressEvent(QMouseEvent *event)
{
    if (!_bubble.contains(event->position().toPoint()))
        close();
}

void TooltipPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _place();
}

void TooltipPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(_bubble).adjusted(-1, -1, 1, 1), kRadius, kRadius);
    QPolygonF arrow;
    if (_direction == Direction::up)
        arrow << QPointF(_arrowX - kArrow, _bubble.bottom()) << QPointF(_arrowX, _bubble.bottom() + kArrow)
              << QPointF(_arrowX + kArrow, _bubble.bottom());
    else
        arrow << QPointF(_arrowX - kArrow, _bubble.top()) << QPointF(_arrowX, _bubble.top() - kArrow)
              << QPointF(_arrowX + kArrow, _bubble.top());
    path.addPolygon(arrow);
    path.setFillRule(Qt::WindingFill);
    p.fillPath(path.translated(0, 3), QColor(0, 0, 0, 40));
    // simplified merges bubble and arrow into one outline, so the border is not drawn across the
    // arrow's base.
    p.fillPath(path.simplified(), Qt::white);
    p.setPen(QPen(QColor(0xE0, 0xE0, 0xE0), 1));
    p.drawPath(path.simplified());
}
