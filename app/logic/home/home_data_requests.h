#pragma once

#include "model/product_category.h"
#include "model/sale_order.h"
#include "platform/broadcast_stream.h"
#include "platform/json.h"
#include "platform/observable.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

struct PushMessage;

// Who the home is showing data for; any change rebuilds the home from scratch.
struct HomeIdentity {
    std::optional<QString> sessionId;
    std::optional<qint64> userId;
    std::optional<qint64> partnerId;
    std::optional<QString> userLang;
    QString userType;

    // From the backend session and the user type held now.
    static HomeIdentity current();
    bool hasSession() const { return sessionId && !sessionId->isEmpty(); }
    bool isB2b() const { return userType == QLatin1String("b2b"); }
    bool operator==(const HomeIdentity &) const = default;
};

// The home's backend loads: top-level categories, last orders and the two pending-action
// counts, refreshed on request and on sale-order push messages. Only "b2b" users load.
class HomeFetchRequests : public QObject {
    Q_OBJECT
public:
    using CategoriesLoader = std::function<QCoro::Task<QList<ProductCategory>>(int limit)>;
    using LastOrdersLoader = std::function<QCoro::Task<QList<SaleOrder>>(int limit)>;
    using OrdersByDomainLoader = std::function<QCoro::Task<QList<SaleOrder>>(Json domain, int offset, int pageSize)>;
    // The categories: nothing while the request runs, then the list (empty after a failure).
    using Categories = qorb::Observable<std::optional<QList<ProductCategory>>>;

    HomeFetchRequests(bool b2b, CategoriesLoader categoriesLoader, LastOrdersLoader lastOrdersLoader,
                      OrdersByDomainLoader ordersByDomainLoader, qorb::BroadcastStream<PushMessage> *saleOrderStream,
                      Json precheckRefusedDomain, Json mockupSentDomain);
    ~HomeFetchRequests() override;

    // With the managers of the service registry.
    static std::unique_ptr<HomeFetchRequests> fromRegistry(bool b2b);

    Categories &categories() { return _categories; }
    qorb::Observable<int> &retakeCount() { return _retakeCount; }
    qorb::Observable<int> &mockupCount() { return _mockupCount; }
    // True after a last-orders load failed, until the next one starts.
    qorb::Observable<bool> &lastOrdersFailed() { return _lastOrdersFailed; }
    bool isB2b() const { return _b2b; }

    // Orders written meanwhile (placed, left as drafts, their retakes completed) load the last
    // orders and counts again: at once while the home is shown, else when it is shown again.
    void watchOrderChanges(qorb::Observable<quint64> &changes);
    void setShown(bool shown);
    bool isStale() const { return _stale; }

    QCoro::Task<void> refreshLastOrders();
    QCoro::Task<void> refreshCounts();
    // Fire-and-forget forms: a failure is logged and leaves the values as they were.
    void startRefreshLastOrders();
    void startRefreshCounts();

    void dispose();

    static constexpr int kLastOrdersLimit = 5;
    static constexpr int kCategoriesLimit = 10;
    static constexpr int kCountPageSize = 10;

private:
    QCoro::Task<void> _loadCategories();
    void _refreshIfStaleAndShown();

    bool _b2b;
    CategoriesLoader _categoriesLoader;
    LastOrdersLoader _lastOrdersLoader;
    OrdersByDomainLoader _ordersByDomainLoader;
    Json _precheckRefusedDomain;
    Json _mockupSentDomain;
    Categories _categories;
    qorb::Observable<int> _retakeCount{0};
    qorb::Observable<int> _mockupCount{0};
    qorb::Observable<bool> _lastOrdersFailed{false};
    qorb::Subscription _pushSubscription;
    qorb::Subscription _changesSubscription;
    bool _stale = false;
    bool _shown = true;
    bool _disposed = false;
};
