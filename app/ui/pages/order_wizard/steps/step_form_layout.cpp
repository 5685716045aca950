/*
 * Places the same input widgets in one of two ways: in a single scrolling column when the window
 * class is compact, otherwise through the wide form of WizardFormShell. Both setItems() and a
 * resize that crosses the class border lead to _place(), which builds a new shell and moves the
 * existing widgets into it instead of making new ones.
 */
#include "ui/pages/order_wizard/steps/step_form_layout.h"
#include "ui/widgets/widget_disposal.h"

#include "ui/responsive/breakpoints.h"
#include "ui/theme/app_theme.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

StepFormLayout::StepFormLayout(QWidget *parent) : QWidget(parent)
{
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
}

void StepFormLayout::setItems(const QList<WizardFormItem> &items, const QMap<int, QString> &compactHeadings)
{
    const auto children = [](const QList<WizardFormItem> &list) {
        QList<QWidget *> out;
        for (const auto &item : list)
            out.append(item.child);
        return out;
    };
    const bool compact = Breakpoints::of(this) == WindowClass::compact;
    // Same class, same widgets in the same order and same headings: the shell in place is kept.
    if (_shell && compact == _compact && children(items) == children(_items) && compactHeadings == _headings)
        return;
    _items = items;
    _headings = compactHeadings;
    _place();
}

void StepFormLayout::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Moved after the layout pass that is resizing the shell now.
    if (_shell && (Breakpoints::of(this) == WindowClass::compact) != _compact && !_placeQueued) {
        _placeQueued = true;
        QTimer::singleShot(0, this, [this] {
            _placeQueued = false;
            // The class is looked at again, as the size may have gone back before the timer ran.
            if ((Breakpoints::of(this) == WindowClass::compact) != _compact)
                _place();
        });
    }
}

void StepFormLayout::_place()
{
    const bool compact = Breakpoints::of(this) == WindowClass::compact;
    QPointer<QWidget> focused = QApplication::focusWidget();
    if (focused && !isAncestorOf(focused))
        focused = nullptr;
    QWidget *compactView = nullptr;
    QList<WizardFormItem> wide;
    if (compact) {
        auto *scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        auto *column = new QWidget;
        auto *columnLayout = new QVBoxLayout(column);
        columnLayout->setContentsMargins(20, 20, 20, 20);
        columnLayout->setSpacing(30);
        // Runs one past the last item, so that a heading can follow it: with 3 items, key 3 puts a
        // heading at the end.
        for (int i = 0; i <= _items.size(); ++i) {
            if (_headings.contains(i)) {
                auto *heading = new QLabel(_headings.value(i), column);
                heading->setFont(AppTheme::font(18, QFont::Bold));
                columnLayout->addWidget(heading);
            }
            if (i < _items.size())
                columnLayout->addWidget(_items[i].child);
        }
        columnLayout->addStretch(1);
        scroll->setWidget(column);
        compactView = scroll;
    } else {
        // A widget has one parent at a time, so the wide form leaves the compact view empty.
        compactView = new QWidget;
        wide = _items;
    }
    auto *shell = new WizardFormShell(compactView, wide, this);
    // Qt hides a widget that gets a new parent, so it has to be shown again.
    for (const auto &item : _items)
        item.child->show();
    for (int i = 1; i < _items.size(); ++i)
        QWidget::setTabOrder(_items[i - 1].child, _items[i].child);
    // The old shell still holds controls that have just moved; it goes only now.
    disposeWidget(_shell);
    _shell = shell;
    _layout->addWidget(_shell);
    _shell->show();
    _compact = compact;
    // Moving to another parent can take the focus away from the field being typed in.
    if (focused)
        focused->setFocus();
}
