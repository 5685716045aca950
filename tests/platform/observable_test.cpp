/*
 * Checks when observable listeners are called and when the service locator builds and disposes its
 * singletons. Calls are recorded in locals captured by reference, and the assertions compare those
 * records.
 */
#include "platform/observable.h"
#include "platform/service_locator.h"

#include <gtest/gtest.h>

using namespace qorb;

TEST(Observable, NotifiesOnlyOnChangeAndStopsAfterCancel)
{
    Observable<int> value(1);
    std::vector<int> seen;
    Subscription sub = value.listen([&](const int &v) { seen.push_back(v); });
    value.set(1);
    value.set(2);
    value.set(2);
    sub.cancel();
    value.set(3);
    EXPECT_EQ(seen, std::vector<int>({2}));
    EXPECT_EQ(value.value(), 3);
}

TEST(Observable, ListenerMayCancelAnotherDuringNotification)
{
    Observable<int> value(0);
    Subscription second;
    int secondCalls = 0;
    // Registered first, so it runs first and cancels the second listener before its turn in the
    // same notification; the count must stay 0.
    Subscription first = value.listen([&](const int &) { second.cancel(); });
    second = value.listen([&](const int &) { ++secondCalls; });
    value.set(1);
    EXPECT_EQ(secondCalls, 0);
}

namespace {
struct Counted {
    static inline int constructed = 0;
    Counted() { ++constructed; }
};
struct Other {};
} // namespace

TEST(ServiceLocator, LazySingletonsAndDisposeOnlyForCreated)
{
    ServiceLocator locator;
    int disposed = 0;
    Counted::constructed = 0;
    locator.registerLazySingleton<Counted>([] { return std::make_unique<Counted>(); },
                                           [&](Counted &) { ++disposed; });
    // Adds 10 rather than 1 so that the total tells the disposers apart: 1 means only Counted's
    // ran, 11 would mean Other's ran too.
    locator.registerLazySingleton<Other>([] { return std::make_unique<Other>(); }, [&](Other &) { disposed += 10; });
    EXPECT_EQ(Counted::constructed, 0);
    Counted &a = locator.get<Counted>();
    Counted &b = locator.get<Counted>();
    EXPECT_EQ(&a, &b);
    EXPECT_EQ(Counted::constructed, 1);
    EXPECT_FALSE(locator.isCreated<Other>());
    locator.reset();
    EXPECT_EQ(disposed, 1);
    EXPECT_FALSE(locator.isRegistered<Counted>());
}
