// Heap kept per open and close of the order page, beside a blank page pushed and popped on
// the same navigator (the floor). Usage: bench_order_page_memory [cycles (100)] [rounds (3)]
// Prints, per round, each side's heap growth per cycle after the warm-up; first, once, that of
// the page's backend reads alone.
#include "app_test_env.h"
#include "devserver_fixture.h"
#include "wait_task.h"
#include "wait_until.h"

#include "demo_sign_in.h"

#include "logic/odoo/odoo_order_customer_status_manager.h"
#include "logic/odoo/odoo_order_manager.h"
#include "logic/returns/rma_manager.h"
#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"
#include "logic/settings_manager.h"
#include "ui/navigation/app_routes.h"
#include "ui/navigation/navigator.h"
#include "ui/pages/orders/order_page.h"
#include "ui/theme/app_theme.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kWarmUp = 20;

qint64 heapInUse()
{
    malloc_trim(0);
    return qint64(mallinfo2().uordblks);
}

// Lets deleteLater and queued work run.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(5);
    }
}

// Runs `cycles` open-and-close cycles; the growth per cycle after the warm-up, in bytes.
double growthPerCycle(int cycles, const std::function<void()> &cycle)
{
    qint64 warm = 0;
    for (int i = 0; i < cycles; ++i) {
        cycle();
        settle();
        if (i + 1 == kWarmUp)
            warm = heapInUse();
    }
    return double(heapInUse() - warm) / double(cycles - kWarmUp);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    QApplication app(argc, argv);
    const int cycles = std::max(kWarmUp + 10, argc > 1 ? std::atoi(argv[1]) : 100);
    const int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 3);

    AppTheme::install(*qApp);
    DevServer &server = DevServer::shared();
    server.reset();
    AppTestEnv env(server.baseUrl());
    if (!qorb::bench::signInAsDemo())
        return 1;
    Navigator navigator(AppRoutes::table());
    navigator.setHome(new QWidget);
    navigator.resize(1280, 720);
    navigator.show();

    const auto orderCycle = [&] {
        navigator.pushNamed(QStringLiteral("/order"), 1);
        auto *page = qobject_cast<OrderPage *>(navigator.currentPage());
        waitUntil([page] {
            return page && !page->isLoading() && page->view() != OrderPage::View::waiting
                   && customerStatus().customerStatus().value().has_value();
        });
        QTest::qWait(20);
        navigator.pop();
        env.events.clear(); // the test environment's record of tracked events
    };
    // The page's backend reads without the page: tells the page's own share from the managers'.
    const auto readsCycle = [&] {
        waitTask(orderManager().getOrderExtended(1));
        waitTask(orderManager().getLinkedOrderRepairs(1));
        waitTask(rmaManager().getOrderRmas(1));
        waitTask(customerStatus().getOrderCustomerStatus());
        env.events.clear();
    };
    const auto blankCycle = [&] {
        navigator.push(new QWidget, QStringLiteral("blank"));
        QTest::qWait(20);
        navigator.pop();
    };

    // Once, as a breakdown: the reads alone.
    std::printf("the page's backend reads alone: %+.0f B/cycle\n", growthPerCycle(cycles, readsCycle));
    std::vector<double> pages, floors;
    for (int round = 0; round < rounds; ++round) {
        // Alternate which side goes first.
        const bool pageFirst = round % 2 == 0;
        double page = 0, floor = 0;
        if (pageFirst) {
            page = growthPerCycle(cycles, orderCycle);
            floor = growthPerCycle(cycles, blankCycle);
        } else {
            floor = growthPerCycle(cycles, blankCycle);
            page = growthPerCycle(cycles, orderCycle);
        }
        std::printf("round %d: order page %+.0f B/cycle, blank page %+.0f B/cycle (%d cycles, first %d not counted)\n",
                    round + 1, page, floor, cycles, kWarmUp);
        pages.push_back(page);
        floors.push_back(floor);
    }
    const auto [pageMin, pageMax] = std::minmax_element(pages.begin(), pages.end());
    const auto [floorMin, floorMax] = std::minmax_element(floors.begin(), floors.end());
    std::printf("order page: median %+.0f B/cycle (min %+.0f, max %+.0f)\n", median(pages), *pageMin, *pageMax);
    std::printf("blank page: median %+.0f B/cycle (min %+.0f, max %+.0f)\n", median(floors), *floorMin, *floorMax);
    return 0;
}
