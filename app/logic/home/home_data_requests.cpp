/*
 * Loads what the home shows and keeps it current for as long as the object lives. For a b2b user
 * the constructor starts the three loads at once, and each sale-order push starts the last orders
 * and the counts again. Order changes go through the _stale and _shown flags instead, so that a
 * hidden home reloads only when it is shown. The loads are coroutines that may outlive the object,
 * so they check a QPointer and _disposed after waiting and before writing a value.
 */
#include "logic/home/home_data_requests.h"

#include "logic/device/firebase_manager.h"
#include "logic/odoo/odoo_order_manager.h"
#include "logic/odoo/odoo_product_category_manager.h"
#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"
#include "logic/settings_manager.h"
#include "platform/detached_task.h"

#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcHomeData, "qorb.home_data")

HomeIdentity HomeIdentity::current()
{
    // Without a session the four session fields stay empty, while the user type is still filled
    // from the settings.
    HomeIdentity identity;
    if (const auto &session = odoo().session().value()) {
        identity.sessionId = session->id;
        identity.userId = session->userId;
        identity.partnerId = session->partnerId;
        identity.userLang = session->userLang;
    }
    identity.userType = settings().userType().value();
    return identity;
}

HomeFetchRequests::HomeFetchRequests(bool b2b, CategoriesLoader categoriesLoader, LastOrdersLoader lastOrdersLoader,
                                     OrdersByDomainLoader ordersByDomainLoader,
                                     qorb::BroadcastStream<PushMessage> *saleOrderStream, Json precheckRefusedDomain,
                                     Json mockupSentDomain)
    : _b2b(b2b), _categoriesLoader(std::move(categoriesLoader)), _lastOrdersLoader(std::move(lastOrdersLoader)),
      _ordersByDomainLoader(std::move(ordersByDomainLoader)), _precheckRefusedDomain(std::move(precheckRefusedDomain)),
      _mockupSentDomain(std::move(mockupSentDomain))
{
    // The empty list tells watchers that there is nothing to wait for; an unset value would read
    // as a request still running. No load or subscription is started for these users.
    if (!_b2b) {
        _categories.set(QList<ProductCategory>{});
        return;
    }
    qorb::runDetached(_loadCategories(), QStringLiteral("home categories"));
    // A null stream is allowed and just means no refresh on push messages.
    if (saleOrderStream) {
        _pushSubscription = saleOrderStream->listen([this](const PushMessage &) {
            startRefreshLastOrders();
            startRefreshCounts();
        });
    }
    startRefreshLastOrders();
    startRefreshCounts();
}

HomeFetchRequests::~HomeFetchRequests()
{
    dispose();
}

std::unique_ptr<HomeFetchRequests> HomeFetchRequests::fromRegistry(bool b2b)
{
    OdooOrderManager &orders = orderManager();
    // The loaders look their manager up at each call and hold no reference to it. The two domains
    // are copied into the new object.
    auto requests = std::make_unique<HomeFetchRequests>(
        b2b, [](int limit) { return productCategoryManager().getProductCategories(limit); },
        [](int limit) { return orderManager().getLastOrders(limit); },
        [](Json domain, int offset, int pageSize) {
            return orderManager().getOrdersByDomain(std::move(domain), offset, pageSize);
        },
        &firebase().pushMessagesSaleOrderStream(), orders.precheckRefusedDomain, orders.mockupSentDomain);
    requests->watchOrderChanges(orders.ordersChanged());
    return requests;
}

void HomeFetchRequests::watchOrderChanges(qorb::Observable<quint64> &changes)
{
    // Users who are not b2b stay without a subscription, so _stale never becomes true for them.
    if (!_b2b || _disposed)
        return;
    _changesSubscription = changes.listen([this](const quint64 &) {
        // Changes only raise a flag, so three changes while the home is hidden cost one reload
        // when it is shown.
        _stale = true;
        _refreshIfStaleAndShown();
    });
}

void HomeFetchRequests::setShown(bool shown)
{
    _shown = shown;
    _refreshIfStaleAndShown();
}

void HomeFetchRequests::_refreshIfStaleAndShown()
{
    if (!_stale || !_shown || _disposed)
        return;
    // Cleared before the loads start, so that a change arriving while they run marks the home
    // stale again and is not lost.
    _stale = false;
    startRefreshLastOrders();
    startRefreshCounts();
}

QCoro::Task<void> HomeFetchRequests::_loadCategories()
{
    QPointer<HomeFetchRequests> self(this);
    QList<ProductCategory> categories;
    try {
        categories = co_await _categoriesLoader(kCategoriesLimit);
    } catch (...) {
        // The failure ends here and categories stays empty, so the code below publishes an empty
        // list and watchers stop waiting.
        qCWarning(lcHomeData).noquote() << "Loading the home categories failed:"
                                        << qorb::exceptionText(std::current_exception());
    }
    if (self && !self->_disposed)
        self->_categories.set(std::move(categories));
}

// Drops the list the loader returns and keeps only whether the load failed. The exception is
// passed on after the flag is set, so an awaiting caller sees it too.
QCoro::Task<void> HomeFetchRequests::refreshLastOrders()
{
    QPointer<HomeFetchRequests> self(this);
    _lastOrdersFailed.set(false);
    try {
        co_await _lastOrdersLoader(kLastOrdersLimit);
    } catch (...) {
        if (self && !self->_disposed)
            self->_lastOrdersFailed.set(true);
        throw;
    }
}

QCoro::Task<void> HomeFetchRequests::refreshCounts()
{
    QPointer<HomeFetchRequests> self(this);
    // Both requests run at the same time.
    auto retakes = _ordersByDomainLoader(_precheckRefusedDomain, 0, kCountPageSize);
    auto mockups = _ordersByDomainLoader(_mockupSentDomain, 0, kCountPageSize);
    std::exception_ptr failure;
    qsizetype retakeCount = 0;
    qsizetype mockupCount = 0;
    // Each request is awaited in its own try block, so the second is still waited for when the
    // first fails. The first exception is kept and thrown at the end; neither count changes unless
    // both requests succeed.
    try {
        retakeCount = (co_await std::move(retakes)).size();
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        mockupCount = (co_await std::move(mockups)).size();
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
    if (!self || self->_disposed)
        co_return;
    // The counts are the sizes of one page, so they stop at kCountPageSize: with 25 matching
    // orders the value is 10.
    _retakeCount.set(int(retakeCount));
    _mockupCount.set(int(mockupCount));
}

void HomeFetchRequests::startRefreshLastOrders()
{
    if (_disposed)
        return;
    qorb::runDetached(refreshLastOrders(), QStringLiteral("home last orders"));
}

void HomeFetchRequests::startRefreshCounts()
{
    if (_disposed)
        return;
    qorb::runDetached(refreshCounts(), QStringLiteral("home pending counts"));
}

// May be called more than once; the destructor calls it again. The flag stops new refreshes and
// keeps running loads from publishing, and the cancelled subscriptions no longer call into this
// object.
void HomeFetchRequests::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    _pushSubscription.cancel();
    _changesSubscription.cancel();
}
