#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QPushButton>

#include <functional>

class ProgressSpinner;

// A filled button that, while busy, is disabled and shows a small progress indicator
// in place of its label. The accessible name stays the label.
class BusyButton : public QPushButton {
    Q_OBJECT
public:
    explicit BusyButton(const QString &objectName, QWidget *parent = nullptr);
    void setLabel(const QString &label);
    QString label() const { return _label; }
    void setBusy(bool busy);
    bool isBusy() const { return _busy; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    ProgressSpinner *_spinner;
    QString _label;
    bool _busy = false;
};

// Runs an action with the button busy; a press while it runs does nothing. The button
// is released on every outcome (also when it outlives the action's page only by a
// moment); the action's failure is passed on.
QCoro::Task<void> runWhileBusy(QPointer<BusyButton> button, std::function<QCoro::Task<void>()> action);
