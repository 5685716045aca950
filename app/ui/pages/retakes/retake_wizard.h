#pragma once

#include "model/sale_order_extended.h"
#include "platform/observable.h"
#include "ui/pages/retakes/retake_medias_widget.h"
#include "ui/pages/retakes/retake_process_overview.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;

// The page on which a user supplies again, for one order, the photos and files the
// maker rejected: one block per order line that needs work, the receipts of the
// backend, and the completion of the retake. Closed with "Complete retake" (result
// true) or through the exit question (no result).
class RetakeWizard : public QWidget {
    Q_OBJECT
public:
    enum class Screen { loading, failed, shown };

    explicit RetakeWizard(SaleOrderExtended order, QWidget *parent = nullptr);
    ~RetakeWizard() override;

    Screen screen() const;
    const QList<QPointer<RetakeMediasWidget>> &blocks() const { return _blocks; }
    RetakeProcessOverview *overview() const { return _overview; }

    // Starts (again) the retake session of the order.
    QCoro::Task<void> start();
    // The exit question; the route closes only on "Yes".
    QCoro::Task<void> askToExit();

private:
    void _rebuild();
    void _applyCollapsed();

    SaleOrderExtended _order;
    // The retake session this wizard began.
    qint64 _session = 0;
    bool _starting = false;
    bool _startFailed = false;
    qorb::Subscription _linesSubscription;
    QList<QPointer<RetakeMediasWidget>> _blocks;

    QWidget *_header;
    QPushButton *_close;
    QLabel *_toolbarTitle;
    QLabel *_title;
    QStackedWidget *_screens;
    QWidget *_body;
    QScrollArea *_scroll;
    QPointer<RetakeProcessOverview> _overview;
};
