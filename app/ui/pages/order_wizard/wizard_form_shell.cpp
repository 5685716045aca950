/*
 * Switches between a ready-made compact view and a scrolling flow of form items, by window class.
 * The shell holds both in a stack and chooses again at every resize. In the wide view, lineWidths
 * decides which items share a line and how wide they are, and FormFlow turns those widths into
 * geometry, using the same pass to measure and to place. The card wrappers at the end reuse one
 * helper that centres a child up to a maximum width.
 */
#include "ui/pages/order_wizard/wizard_form_shell.h"

#include "ui/responsive/breakpoints.h"
#include "ui/responsive/content_container.h"

#include <QHBoxLayout>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedLayout>

namespace {

// The wide form: items placed by WizardFormShell::lineWidths, lines `gap` apart.
class FormFlow : public QWidget {
public:
    FormFlow(const QList<WizardFormItem> &items, QWidget *parent) : QWidget(parent), _items(items)
    {
        // The flow has no layout to adopt the items, so it takes them as children itself; those
        // still under it are deleted with it.
        for (const auto &item : _items)
            item.child->setParent(this);
    }
    bool hasHeightForWidth() const override { return true; }
    // A dry run of the pass that places the items, so the height reported and the height used
    // cannot drift apart.
    int heightForWidth(int width) const override { return _place(width, false); }
    QSize sizeHint() const override { return {width(), heightForWidth(width())}; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        _place(width(), true);
    }
    // An item that grew (an error or help line shown) gets its new height.
    bool event(QEvent *event) override
    {
        // A child posts this when its size hint changes. The flow's width may stay the same, so no
        // resize would follow; the items are placed again here, and updateGeometry makes the
        // parent layout ask for the new height.
        if (event->type() == QEvent::LayoutRequest) {
            updateGeometry();
            _place(width(), true);
        }
        return QWidget::event(event);
    }

private:
    static int heightOf(QWidget *child, int width)
    {
        const int h = child->hasHeightForWidth() ? child->heightForWidth(width) : child->sizeHint().height();
        return std::max(h, WizardFormShell::minItemHeight);
    }
    // Places the items from top to bottom, or just measures when `apply` is false, and returns the
    // total height without the gap after the last line. Two lines of 56 bring y to 72 and then
    // 144, so 128 is returned; no items give 0.
    int _place(int width, bool apply) const
    {
        const auto lines = WizardFormShell::lineWidths(_items, width);
        int index = 0;
        int y = 0;
        for (const auto &line : lines) {
            int lineHeight = 0;
            // The tallest item sets the line's height. `index` must stay at the line's first item
            // here; the loop below advances it.
            for (int i = 0; i < line.size(); ++i)
                lineHeight = std::max(lineHeight, heightOf(_items[index + i].child, line[i]));
            int x = 0;
            for (int w : line) {
                if (apply)
                    _items[index].child->setGeometry(x, y, w, heightOf(_items[index].child, w));
                x += w + WizardFormShell::gap;
                ++index;
            }
            y += lineHeight + WizardFormShell::gap;
        }
        return std::max(0, y - WizardFormShell::gap);
    }

    QList<WizardFormItem> _items;
};

// Widens the side margins so that the child takes min(available width, maxWidth), centred
// (an alignment in the layout would shrink it to its size hint instead).
class CentringMargins : public QObject {
public:
    CentringMargins(QWidget *box, int maxWidth) : QObject(box), _maxWidth(maxWidth) { box->installEventFilter(this); }
    // A box 1000 wide with a maximum of 720 gets margins of 140 on each side; a box of 600 gets
    // none. The box must already have its layout. Returning false lets the box handle the resize
    // itself as well.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize) {
            auto *box = static_cast<QWidget *>(watched);
            const int side = std::max(0, (box->width() - _maxWidth) / 2);
            box->layout()->setContentsMargins(side, 0, side, 0);
        }
        return false;
    }

private:
    int _maxWidth;
};

QWidget *centredUpTo(QWidget *self, QWidget *child, int maxWidth)
{
    auto *layout = new QHBoxLayout(self);
    layout->setContentsMargins(0, 0, 0, 0);
    child->setParent(self);
    child->setMaximumWidth(maxWidth);
    layout->addWidget(child, 1);
    // Installed after the layout exists, because the filter reads it at every resize. The box owns
    // the filter.
    new CentringMargins(self, maxWidth);
    return self;
}

} // namespace

WizardFormShell::WizardFormShell(QWidget *compactView, const QList<WizardFormItem> &items, QWidget *parent)
    : QWidget(parent), _compact(compactView)
{
    setObjectName(QStringLiteral("wizardFormShell"));
    _stack = new QStackedLayout(this);
    _stack->addWidget(_compact);
    auto *flow = new FormFlow(items, nullptr);
    _wide = new QScrollArea(this);
    _wide->setObjectName(QStringLiteral("wizardFormShellWide"));
    _wide->setFrameShape(QFrame::NoFrame);
    _wide->setWidgetResizable(true);
    auto *container = new ContentContainer(flow);
    container->setContentsMargins(0, 32, 0, 16);
    _wide->setWidget(container);
    _stack->addWidget(_wide);
    // Picks the first view at once, before any resize event arrives.
    _choose();
}

// Each item appears exactly once and in order, which FormFlow relies on when it matches widths to
// items by counting. With 600 available, half is (600 - 16) / 2 = 292: two items of minimum 280
// share a line as 292 and 292, while one of minimum 320 takes the full 600.
QList<QList<int>> WizardFormShell::lineWidths(const QList<WizardFormItem> &items, int available)
{
    available = std::max(available, 0);
    const int half = std::max(0, (available - gap) / 2);
    QList<QList<int>> lines;
    int used = 0; // of the last line; 0 when a new line must start
    for (qsizetype i = 0; i < items.size(); ++i) {
        const WizardFormItem &item = items[i];
        // A pair needs two direct neighbours with the same non-empty key, neither full width,
        // whose minimum widths and the gap fit.
        const bool paired = !item.pairingKey.isEmpty() && i + 1 < items.size()
                            && items[i + 1].pairingKey == item.pairingKey && !item.fullWidth && !items[i + 1].fullWidth
                            && item.minWidth + items[i + 1].minWidth + gap <= available;
        if (paired) {
            // A pair opens a line of its own even when the last line has room, so its first item
            // is never drawn beside an earlier one. The extra step of `i` consumes the partner, so
            // a third item with the same key is judged afresh.
            lines.append(QList<int>{half, half});
            used = 0;
            ++i;
            continue;
        }
        const int width = item.fullWidth || item.minWidth > half ? available : half;
        // Unpaired items also share a line when they fit: 292 + 16 + 292 = 600 just fills one.
        if (used > 0 && used + gap + width <= available) {
            lines.last().append(width);
            used += gap + width;
        } else {
            lines.append(QList<int>{width});
            used = width;
        }
        if (used >= available)
            used = 0;
    }
    return lines;
}

bool WizardFormShell::isCompact() const
{
    return _stack->currentWidget() == _compact;
}

void WizardFormShell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _choose();
}

void WizardFormShell::_choose()
{
    _stack->setCurrentWidget(Breakpoints::of(this) == WindowClass::compact ? _compact : static_cast<QWidget *>(_wide));
}

ResponsiveOptionalProductGroup::ResponsiveOptionalProductGroup(QWidget *tile, QWidget *parent) : QWidget(parent)
{
    centredUpTo(this, tile, 960);
}

ResponsiveMediaChoiceCard::ResponsiveMediaChoiceCard(QWidget *child, QWidget *parent) : QWidget(parent)
{
    centredUpTo(this, child, 720);
}

namespace {
// Full width puts each card on its own line, while the wrapper keeps it to 720 and centred. The
// wrappers start without a parent and are adopted by the FormFlow.
QList<WizardFormItem> cardItems(const QList<QWidget *> &cards)
{
    QList<WizardFormItem> items;
    for (QWidget *card : cards)
        items.append({new ResponsiveMediaChoiceCard(card), true, 0, {}});
    return items;
}
} // namespace

ResponsiveMediaAcquisitionChoices::ResponsiveMediaAcquisitionChoices(QWidget *compactList, const QList<QWidget *> &cards,
                                                                     QWidget *parent)
    : WizardFormShell(compactList, cardItems(cards), parent)
{
}
