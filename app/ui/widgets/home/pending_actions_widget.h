#pragma once

#include "platform/json.h"
#include "platform/observable.h"
#include "ui/widgets/home/home_icons.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "logic/home/home_data_requests.h"
class QLabel;
class QToolButton;

// One of the three pending actions and how it shows its count.
struct PendingActionEntry {
    QString labelKey;
    HomeIcon icon;
    int count = 0;
    // The order list filter it opens; none: never enabled.
    std::optional<Json> domain;

    bool enabled() const { return domain.has_value() && count >= 1; }
};

// Retake, Mockups and PO Confirm with the current counts of the home requests.
std::vector<PendingActionEntry> pendingActionEntries(int retakeCount, int mockupCount);

// Copies both counts from the home requests and follows their changes.
class PendingCountsFollower {
public:
    PendingCountsFollower(HomeFetchRequests *requests, std::function<void()> changed);
    int retakeCount() const { return _retake; }
    int mockupCount() const { return _mockup; }

private:
    void _syncCounts();
    QPointer<HomeFetchRequests> _requests;
    std::function<void()> _changed;
    std::vector<qorb::Subscription> _subscriptions;
    int _retake = 0;
    int _mockup = 0;
};

// A large icon button with its label; with an action it carries a count badge, without one
// it is drawn grey and disabled.
class PendingActionButton : public QAbstractButton {
    Q_OBJECT
public:
    PendingActionButton(QString countText, QString label, HomeIcon icon, std::function<void()> action,
                        QWidget *parent = nullptr);

    bool hasBadge() const { return bool(_action); }
    QString countText() const { return _countText; }
    QSize sizeHint() const override { return {120, 120}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _countText;
    QString _label;
    HomeIcon _icon;
    std::function<void()> _action;
};

// The compact layout's band of three pending-action buttons with a refresh control.
class PendingActionsWidget : public QWidget {
    Q_OBJECT
public:
    explicit PendingActionsWidget(HomeFetchRequests *requests, QWidget *parent = nullptr);

    QList<PendingActionButton *> buttons() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _rebuild();

    QPointer<HomeFetchRequests> _requests;
    PendingCountsFollower _counts;
    QLabel *_title;
    QToolButton *_refresh;
    QWidget *_row;
};
