/*
 * Wraps a content widget in a scroll area without visible bars and lays two arrow buttons over it.
 * The horizontal scroll bar holds the position: arrow presses animate its value, sideways wheel
 * turns set it, and its signals lead back to _updateArrows(), which decides which arrows are
 * needed. _placeArrows() combines those flags with the window width and positions the buttons.
 */
#include "ui/widgets/home/desktop_scrollable_row.h"

#include "platform/translations.h"
#include "ui/responsive/breakpoints.h"
#include "ui/widgets/home/home_icons.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

ArrowButton::ArrowButton(bool pointsLeft, QWidget *parent) : QAbstractButton(parent), _left(pointsLeft)
{
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    setAccessibleName(pointsLeft ? qorb::tr(QStringLiteral("Scroll left")) : qorb::tr(QStringLiteral("Scroll right")));
    setObjectName(pointsLeft ? QStringLiteral("scrollLeft") : QStringLiteral("scrollRight"));
}

void ArrowButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The uneven margins leave a 34 pixel circle and room below it, as the largest shadow ring
    // reaches to y = 39.6 of 40.
    const QRectF circle = QRectF(rect()).adjusted(3, 2, -3, -4);
    // Elevation 2: a soft shadow under the circle.
    for (int i = 3; i >= 1; --i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 14));
        p.drawEllipse(circle.translated(0, i * 0.7).adjusted(-i * 0.5, -i * 0.5, i * 0.5, i * 0.5));
    }
    p.setBrush(QColor(255, 255, 255, isDown() ? 255 : 235));
    p.drawEllipse(circle);
    const qreal icon = 22;
    HomeIcons::paint(p, QRectF(circle.center().x() - icon / 2, circle.center().y() - icon / 2, icon, icon),
                     _left ? HomeIcon::chevronLeft : HomeIcon::chevronRight, QColor(0x21, 0x21, 0x21));
}

DesktopScrollableRow::DesktopScrollableRow(QWidget *content, int height, int scrollStep, QWidget *parent)
    : QWidget(parent), _area(new QScrollArea(this)), _left(new ArrowButton(true, this)),
      _right(new ArrowButton(false, this)), _scrollStep(scrollStep)
{
    setObjectName(QStringLiteral("desktopScrollableRow"));
    setFixedHeight(height);
    _area->setFrameShape(QFrame::NoFrame);
    // The content keeps its own size, so it can be wider than the viewport and give the bar a
    // range to scroll.
    _area->setWidgetResizable(false);
    _area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    _area->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    // The scroll area takes ownership of the content.
    _area->setWidget(content);
    _area->viewport()->installEventFilter(this);
    connect(_area->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { _updateArrows(); });
    // The range can change while the value stays put, for instance when the content grows, and the
    // right arrow depends on the maximum.
    connect(_area->horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { _updateArrows(); });
    connect(_left, &QAbstractButton::clicked, this, [this] { _scrollBy(-_scrollStep); });
    connect(_right, &QAbstractButton::clicked, this, [this] { _scrollBy(_scrollStep); });
    _placeArrows();
}

QScrollBar *DesktopScrollableRow::scrollBar() const
{
    return _area->horizontalScrollBar();
}

bool DesktopScrollableRow::arrowsShown() const
{
    return Breakpoints::isAtLeastExpanded(this);
}

double DesktopScrollableRow::scrollTarget(double p, double d, double m)
{
    // From 800, a step of 300 with a maximum of 900 ends at 900; from 100, a step of -300 ends at
    // 0. The inner max keeps the clamp bounds in order if m is negative.
    return std::clamp(p + d, 0.0, std::max(0.0, m));
}

void DesktopScrollableRow::_updateArrows()
{
    // An arrow needs more than 10 pixels left on its side: at 5 of 500 only the right one shows,
    // and with a maximum of 0 neither does.
    const auto [left, right] = arrowsFor(scrollBar()->value(), scrollBar()->maximum());
    if (left != _showLeft || right != _showRight) {
        _showLeft = left;
        _showRight = right;
    }
    // Runs even with unchanged flags, because the window width may have crossed the limit that
    // arrowsShown() tests.
    _placeArrows();
}

void DesktopScrollableRow::_placeArrows()
{
    const bool wide = arrowsShown();
    _left->setVisible(wide && _showLeft);
    _right->setVisible(wide && _showRight);
    const int y = (height() - _left->height()) / 2;
    _left->move(4, y);
    _right->move(width() - 4 - _right->width(), y);
    _left->raise();
    _right->raise();
}

void DesktopScrollableRow::_scrollBy(int distance)
{
    QScrollBar *bar = scrollBar();
    const int target = int(scrollTarget(bar->value(), distance, bar->maximum()));
    // Two animations would fight over the same value. A finished one deletes itself, which clears
    // the QPointer, so this never touches a dead object.
    if (_animation)
        _animation->stop();
    auto *animation = new QPropertyAnimation(bar, "value", this);
    animation->setDuration(300);
    animation->setEasingCurve(QEasingCurve::InOutCubic);
    // A press during a running scroll starts from the current position, and its target is counted
    // from there too, not from the earlier target.
    animation->setStartValue(bar->value());
    animation->setEndValue(target);
    _animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void DesktopScrollableRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _area->setGeometry(rect());
    _placeArrows();
}

void DesktopScrollableRow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Waits for the next event loop turn, so that pending layout work can settle the scroll range
    // first. Using this as context drops the call if the row is destroyed.
    QTimer::singleShot(0, this, [this] { _updateArrows(); });
}

bool DesktopScrollableRow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _area->viewport() && event->type() == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        const QPoint delta = wheel->angleDelta();
        // Vertical turns scroll the page around the row; sideways ones scroll the row.
        if (delta.x() == 0)
            return false;
        // A positive x delta means a turn to the left, hence the subtraction: -120 moves the row
        // 120 pixels on. The bar itself limits the value to its range.
        scrollBar()->setValue(scrollBar()->value() - delta.x());
        // Consuming the event keeps the scroll area from handling it a second time.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
