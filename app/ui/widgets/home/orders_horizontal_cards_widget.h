#pragma once

#include "platform/observable.h"

#include <QPointer>
#include <QWidget>

#include <vector>

#include "logic/home/home_data_requests.h"
#include "ui/widgets/home/desktop_scrollable_row.h"


class QStackedLayout;
class QLabel;

// The row of last-order cards: a progress indicator while loading, a fixed text when there
// are none (or the load failed), otherwise the cards in a scrollable row.
class OrdersHorizontalCardsWidget : public QWidget {
    Q_OBJECT
public:
    explicit OrdersHorizontalCardsWidget(HomeFetchRequests *requests, QWidget *parent = nullptr);

    enum class State { loading, empty, failed, cards };
    State state() const { return _state; }
    DesktopScrollableRow *row() const { return _row; }

    static constexpr int kRowHeight = 230;
    static constexpr int kScrollStep = 320;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void _rebuild();
    void _retranslate();

    QPointer<HomeFetchRequests> _requests;
    std::vector<qorb::Subscription> _subscriptions;
    QStackedLayout *_stack;
    QLabel *_message;
    QPointer<DesktopScrollableRow> _row;
    State _state = State::loading;
};

// The "Last Orders" band: title with a refresh control, a "View all" link, and the row.
class LastOrdersHorizontalCardListWidget : public QWidget {
    Q_OBJECT
public:
    explicit LastOrdersHorizontalCardListWidget(HomeFetchRequests *requests, QWidget *parent = nullptr);

    OrdersHorizontalCardsWidget *cards() const { return _cards; }

private:
    void _retranslate();

    QPointer<HomeFetchRequests> _requests;
    QLabel *_title;
    class QToolButton *_refresh;
    class QPushButton *_viewAll;
    OrdersHorizontalCardsWidget *_cards;
};
