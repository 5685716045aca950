#pragma once

#include "ui/widgets/home/pending_actions_widget.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class QVariantAnimation;
class QVBoxLayout;

// One entry of the side panel: icon with count badge, and in the expanded panel the label
// and a count pill.
class PendingActionItem : public QAbstractButton {
    Q_OBJECT
public:
    PendingActionItem(const PendingActionEntry &entry, QString label, bool expanded, std::function<void()> action,
                      QWidget *parent = nullptr);
    bool hasAction() const { return bool(_action); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    int _count;
    HomeIcon _icon;
    QString _label;
    bool _expanded;
    bool _hover = false;
    std::function<void()> _action;
};

// The expanded layout's collapsible pending-actions side panel (64 wide collapsed, 220 expanded).
class PendingActionsVerticalWidget : public QWidget {
    Q_OBJECT
public:
    explicit PendingActionsVerticalWidget(HomeFetchRequests *requests, QWidget *parent = nullptr);

    bool isExpanded() const { return _expanded; }
    void setExpanded(bool expanded);
    QList<PendingActionItem *> items() const;

    static constexpr int kCollapsedWidth = 64;
    static constexpr int kExpandedWidth = 220;

private:
    void _rebuild();
    QWidget *_buildHeader();
    PendingActionItem *_buildActionItem(const PendingActionEntry &entry);

    QPointer<HomeFetchRequests> _requests;
    PendingCountsFollower _counts;
    QVBoxLayout *_layout;
    QList<PendingActionItem *> _items;
    QPointer<QVariantAnimation> _animation;
    bool _expanded = false;
};
