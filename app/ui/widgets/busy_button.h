#pragma once

#include <QPushButton>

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
