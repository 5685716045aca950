/*
 * Swaps the button's label for a centred spinner and disables the button while it is busy, keeping
 * the label in _label and in the accessible name.
 */
#include "ui/widgets/busy_button.h"

#include "ui/theme/app_theme.h"
#include "ui/widgets/progress_spinner.h"

BusyButton::BusyButton(const QString &objectName, QWidget *parent)
    : QPushButton(parent), _spinner(new ProgressSpinner(20, this))
{
    setObjectName(objectName);
    AppTheme::setRole(this, "primary");
    setCursor(Qt::PointingHandCursor);
    _spinner->setColor(AppTheme::tokens().brand);
    _spinner->setLineWidth(2.5);
    _spinner->hide();
}

void BusyButton::setLabel(const QString &label)
{
    _label = label;
    setAccessibleName(label);
    // A busy button must stay without text, so only room is made for the new label, with 44 pixels
    // to spare.
    if (!_busy)
        setText(label);
    else
        setMinimumWidth(std::max(minimumWidth(), fontMetrics().horizontalAdvance(label) + 44));
}

void BusyButton::setBusy(bool busy)
{
    if (_busy == busy)
        return;
    _busy = busy;
    if (busy) {
        // The current width is fixed before the text goes; otherwise the layout could shrink the
        // button around an empty label.
        setMinimumWidth(std::max(minimumWidth(), width()));
        setText(QString());
    } else {
        setText(_label);
    }
    setEnabled(!busy);
    _spinner->setVisible(busy);
    _spinner->move((width() - _spinner->width()) / 2, (height() - _spinner->height()) / 2);
}

void BusyButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    _spinner->move((width() - _spinner->width()) / 2, (height() - _spinner->height()) / 2);
}

QCoro::Task<void> runWhileBusy(QPointer<BusyButton> button, std::function<QCoro::Task<void>()> action)
{
    if (!button || button->isBusy())
        co_return;
    button->setBusy(true);
    // The exception is held until the button is released. The button may be destroyed during the
    // await, hence the second test of the pointer.
    std::exception_ptr failure;
    try {
        co_await action();
    } catch (...) {
        failure = std::current_exception();
    }
    if (button)
        button->setBusy(false);
    if (failure)
        std::rethrow_exception(failure);
}
