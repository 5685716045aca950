#pragma once

// Usage:
//   PageLinks::openOrder(this, order);              // from a list row or a home card
//   navigator->pushNamed("/order", 42);             // by route, the id as int or "42"
// One order of the signed-in customer: header data, status timeline, cover configuration,
// other lines, linked returns and repairs. Shows whatever the order manager publishes as
// its current order and rebuilds when that, the cover line, the loading flag, the retake
// count or the returns and repairs change. F5 or the refresh control loads it again.

#include "model/repair.h"
#include "model/rma.h"
#include "model/sale_order.h"
#include "model/sale_order_extended.h"
#include "model/sale_order_line_extended.h"
#include "platform/observable.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QLoggingCategory>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <optional>
#include <vector>

class OrderActionButton;
template<typename Record>
class HeldRecordLoad;

class OrderPage : public QWidget {
    Q_OBJECT
public:
    enum class View { waiting, message, compact, wide };

    explicit OrderPage(std::optional<SaleOrder> order = std::nullopt, std::optional<qint64> orderId = std::nullopt,
                       std::optional<QString> tag = std::nullopt, QWidget *parent = nullptr);
    ~OrderPage() override;

    // The route argument (an int, or a text holding a decimal int), then the given order, then orderId.
    static std::optional<qint64> resolveOrderId(const QVariant &routeArgument, const std::optional<SaleOrder> &order,
                                                std::optional<qint64> orderId);
    std::optional<qint64> resolvedOrderId() const;

    // Resolves the id and starts the loads (order and repairs, then returns); none awaited.
    void loadData();
    // Loads the order detail, the linked repairs and the retake count; never fails.
    QCoro::Task<void> getOrder(qint64 id);
    void getRmas(qint64 id);
    void getLinkedRepairs(qint64 id);
    // The refresh action: starts a load and returns at once.
    void handleRefresh();

    // The action cells' presses. The retake wizard reloads the page when it closes, the
    // confirmation when it succeeded; the mockup review needs a cover line.
    QCoro::Task<void> openRetakeWizard();
    void openMockup();
    QCoro::Task<void> showPOConfirmDialog(QString formKey);

    View view() const { return _view; }
    bool isLoading() const;
    int retakeCount() const { return _retakeCount; }
    std::optional<QString> tag() const { return _tag; }
    const std::optional<SaleOrder> &givenOrder() const { return _order; }
    const QList<Rma> &returns() const { return _returns; }
    const QList<Repair> &linkedRepairs() const { return _linkedRepairs; }
    // The other lines of the shown order (all when it has no cover line); none without a line list.
    static std::optional<QList<SaleOrderLineExtended>> otherLines(const SaleOrderExtended &order,
                                                                  const std::optional<SaleOrderLineExtended> &cover);
    static int retakeMediaCount(const SaleOrderExtended &order);
    // "Order date" etc.: the given order's value when present, else the shown order's.
    QString orderName(const SaleOrderExtended &shown) const;

Q_SIGNALS:
    void retakeCountChanged(int count);
    void rebuilt();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    friend class OrderPageViews;
    template<typename T>
    static QCoro::Task<void> _fetchList(QPointer<OrderPage> self, QCoro::Task<QList<T>> request,
                                        QList<T> OrderPage::*target, int OrderPage::*generation, int wanted,
                                        const char *what);
    static QCoro::Task<void> _fetchOrder(QPointer<OrderPage> self, qint64 id);
    void _setRetakeCount(int count);
    void _scheduleRebuild();
    void _rebuild();
    void _openReturns();
    void _openReturnWizard();
    void _openChat();

    QLoggingCategory _log{"qorb.ui.order_page"};
    std::optional<SaleOrder> _order;
    std::optional<qint64> _orderId;
    std::optional<QString> _tag;
    HeldRecordLoad<SaleOrderExtended> *_load = nullptr;
    int _retakeCount = 0;
    QList<Rma> _returns;
    QList<Repair> _linkedRepairs;
    int _returnsGeneration = 0;
    int _repairsGeneration = 0;
    View _view = View::waiting;
    bool _rebuildPending = false;
    QWidget *_body = nullptr;
    OrderActionButton *_actionButton = nullptr;
    std::vector<qorb::Subscription> _watches;
    // Orders written while another page covered this one (a mockup answered, a retake
    // completed): the order loads again when it shows again.
    qorb::Subscription _ordersChanged;
    bool _stale = false;
    qorb::Subscription _pushSubscription;
};
