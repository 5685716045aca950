/*
 * Places one child by hand, without a layout object. Resizes and layout requests lead to the same
 * rectangle computation that the height query uses, so the reported height fits the width the
 * child gets. The class comes from the window, but the space divided is the container's own width.
 */
#include "ui/responsive/content_container.h"

#include <QEvent>
#include <QResizeEvent>

#include <algorithm>

ContentContainer::ContentContainer(QWidget *child, std::optional<int> maxWidth, std::optional<int> horizontalPadding,
                                   QWidget *parent)
    : QWidget(parent), _child(child), _maxWidth(maxWidth), _padding(horizontalPadding)
{
    // Reparenting gives the container ownership. The child must not be null, as it is used
    // unchecked.
    _child->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

ContentContainer::Limits ContentContainer::limitsFor(WindowClass windowClass, std::optional<int> maxWidth,
                                                     std::optional<int> padding)
{
    Limits l;
    // Compact returns before the overrides, so a given width or padding has no effect there.
    if (windowClass == WindowClass::compact)
        return l;
    l.limited = true;
    switch (windowClass) {
    case WindowClass::medium: l.maxWidth = 600; l.padding = 24; break;
    case WindowClass::expanded: l.maxWidth = 900; l.padding = 32; break;
    case WindowClass::large: l.maxWidth = 1100; l.padding = 40; break;
    case WindowClass::extraLarge: l.maxWidth = 1200; l.padding = 40; break;
    case WindowClass::compact: break;
    }
    if (maxWidth)
        l.maxWidth = *maxWidth;
    if (padding)
        l.padding = *padding;
    return l;
}

QRect ContentContainer::_childRect(int width, int height) const
{
    const Limits l = limitsFor(Breakpoints::of(this), _maxWidth, _padding);
    if (!l.limited)
        return QRect(0, 0, width, height);
    // In a medium window, a container 700 wide has 700 - 48 = 652 available, capped to 600 and
    // placed at x = 50. The clamp keeps margins wider than the container from giving a negative
    // width.
    const int available = std::max(0, width - 2 * l.padding);
    const int w = std::min(available, l.maxWidth);
    return QRect((width - w) / 2, 0, w, height);
}

void ContentContainer::_place()
{
    _child->setGeometry(_childRect(width(), height()));
}

void ContentContainer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _place();
}

bool ContentContainer::event(QEvent *event)
{
    // With no layout here, the container itself must tell its parent that the child's size hint
    // changed, and place the child again even if its own size stays the same.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        _place();
    }
    return QWidget::event(event);
}

QSize ContentContainer::sizeHint() const
{
    const Limits l = limitsFor(Breakpoints::of(this), _maxWidth, _padding);
    QSize hint = _child->sizeHint();
    if (l.limited)
        hint.setWidth(std::min(hint.width(), l.maxWidth) + 2 * l.padding);
    return hint;
}

QSize ContentContainer::minimumSizeHint() const
{
    QSize hint = _child->minimumSizeHint();
    // A child asking for 500 reports 200, so it doesn't stop the window from narrowing.
    return QSize(std::min(hint.width(), 200), hint.height());
}

bool ContentContainer::hasHeightForWidth() const
{
    return true;
}

int ContentContainer::heightForWidth(int width) const
{
    const int w = _childRect(width, 0).width();
    if (_child->hasHeightForWidth())
        return _child->heightForWidth(w);
    return _child->sizeHint().height();
}
