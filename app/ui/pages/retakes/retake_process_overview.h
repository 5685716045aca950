#pragma once

#include "model/retake_completion_status.h"
#include "platform/observable.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>

class QLabel;
class QPushButton;
class QVBoxLayout;
class RetakeMediasWidget;

// The body of the retake wizard: the line blocks, the photos and files the backend has
// received (refreshed every 3 seconds, never two refreshes at once), "Refresh status" and
// "Complete retake", which closes the retake for the whole order. The receipts and the
// buttons are a widget of their own, actions(), which the wizard keeps in view under the
// scrolled blocks.
class RetakeProcessOverview : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kRefreshInterval{3000};

    explicit RetakeProcessOverview(QWidget *parent = nullptr);
    ~RetakeProcessOverview() override;

    // The blocks to show, in order; the overview takes them into its layout.
    void setBlocks(const QList<RetakeMediasWidget *> &blocks);
    // The receipts, the state lines and the buttons, for the wizard to place; they go with
    // the overview.
    QWidget *actions() const { return _actions; }

    bool isRefreshing() const { return _refreshing; }
    bool isCompleting() const { return _completing; }
    bool completionUnconfirmed() const { return _completionUnconfirmed; }

    QCoro::Task<void> refresh();
    QCoro::Task<void> complete();

private:
    void _update();
    void _closeWizard();

    QTimer _refreshTimer;
    bool _refreshing = false;
    bool _completing = false;
    bool _completionUnconfirmed = false;
    qorb::Subscription _completionSubscription;

    QVBoxLayout *_blocks;
    QLabel *_photos;
    QLabel *_files;
    QLabel *_incomplete;
    QLabel *_unconfirmed;
    QPushButton *_refresh;
    QPushButton *_complete;
    QPointer<QWidget> _actions;
};
