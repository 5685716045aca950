#pragma once

#include "platform/observable.h"

#include <QCoro/QCoroTask>
#include <QFrame>

#include <vector>

class BusyButton;
class DesktopUpdateManager;
class QLabel;
class QPushButton;

// Offers the newer desktop release: install, check again, and the last hand-off diagnostic.
// Occupies no space while nothing is offered.
class DesktopUpdateCard : public QFrame {
    Q_OBJECT
public:
    explicit DesktopUpdateCard(DesktopUpdateManager &manager, QWidget *parent = nullptr);

    QCoro::Task<void> installAction();
    QCoro::Task<void> refreshAction();
    bool handoffNoteVisible() const { return _handoffNoteVisible; }
    bool diagnosticExpanded() const { return _diagnosticExpanded; }

private:
    void _rebuild();

    DesktopUpdateManager &manager;
    std::vector<qorb::Subscription> _subscriptions;
    QLabel *_title;
    QLabel *_version;
    QLabel *_criticalText;
    QLabel *_error;
    QLabel *_handoff;
    BusyButton *_install;
    QPushButton *_checkAgain;
    QPushButton *_diagnosticButton;
    QLabel *_diagnosticText;
    bool _handoffNoteVisible = false;
    bool _diagnosticExpanded = false;
};
