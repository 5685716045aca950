// Paging through the order list to 3,000 rows: what each further page costs on the UI
// thread as the list grows (the page's records read from the reply text, the rows landing
// in the list, the view laying them out, the scroll to the end and the paint of what is in
// sight), beside two floors measured in the same rounds: the records alone, and a repaint
// of the same view. Prints medians over rounds with their spread, and the heap each row
// adds beside what its records alone take.
//
//   build/bin/bench_order_list_bench [rounds]
#include "flavors/flavor.h"
#include "logic/odoo/odoo_order_customer_status_manager.h"
#include "logic/odoo/odoo_order_manager.h"
#include "logic/service_registry.h"
#include "model/sale_order.h"
#include "model/sale_order_customer_status.h"
#include "model/sale_order_line.h"
#include "platform/preference_store.h"
#include "ui/pages/orders/order_row_delegate.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/paged_list/list_row_delegate.h"
#include "ui/widgets/paged_list/paged_list_view.h"
#include "ui/widgets/paged_list/paging_controller.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include "ui/widgets/paged_list/row_list_view.h"
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <string>
#include <vector>

namespace {

constexpr int kPageSize = 10;
constexpr int kLastRows = 3100;
constexpr int kProducts = 8;
constexpr int kMarks[] = {100, 1000, 3000};
// Pages landing within this many rows of a mark count for it.
constexpr int kWindow = 50;

Json orderRow(int id)
{
    return {{"id", id},
            {"name", "S" + std::to_string(100000 + id)},
            {"date_order", "2024-03-01 10:00:00"},
            {"partner_id", Json::array({9, "Clinic Nord"})},
            {"serial_number", id % 2 ? Json("SN-" + std::to_string(id)) : Json(false)},
            {"state", id % 7 ? "sale" : "cancel"},
            {"qorb_state", "in_production"},
            {"qorb_state_display", "In production"},
            {"qorb_previous_state", false},
            {"customer_status_id", Json::array({3, "In production"})},
            {"client_order_ref", "REF-" + std::to_string(id)},
            {"patient_reference", false},
            {"order_line", Json::array({id * 10})}};
}

// The reply texts of one page: the orders, then each order's lines.
struct PageText {
    std::string orders;
    std::vector<std::string> lines;
};

PageText pageText(int offset)
{
    PageText page;
    Json orders = Json::array();
    for (int i = 0; i < kPageSize; ++i) {
        const int id = 100000 - offset - i;
        orders.push_back(orderRow(id));
        Json lines = Json::array();
        lines.push_back(Json{{"id", id * 10}, {"product_id", Json::array({id % kProducts + 1, "Cover"})}});
        page.lines.push_back(lines.dump());
    }
    page.orders = orders.dump();
    return page;
}

// What the order manager does with a page's replies on the UI thread.
QList<SaleOrder> readPage(const PageText &page, OdooOrderManager::LinesByOrder &lines)
{
    QList<SaleOrder> orders = SaleOrder::fromJsonArray(Json::parse(page.orders));
    for (qsizetype i = 0; i < orders.size(); ++i)
        lines.insert(orders[i].id, SaleOrderLine::fromJsonArray(Json::parse(page.lines[size_t(i)])));
    return orders;
}

QString pictureBase64(int seed)
{
    QImage image(256, 256, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(image.rect(), QColor::fromHsv(seed * 40 % 360, 120, 220));
    p.setBrush(Qt::white);
    p.drawEllipse(QRect(48, 48, 160, 160));
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

qint64 heapBytes()
{
    return qint64(mallinfo2().uordblks);
}

double ms(qint64 ns)
{
    return double(ns) / 1e6;
}

// Processor time of the calling thread, in ns: what the UI thread spent, whatever else runs.
qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

struct Spread {
    double median, low, high;
};

// Median with the 10th and 90th percentiles.
Spread spread(std::vector<double> values)
{
    if (values.empty())
        return {0, 0, 0};
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) { return values[size_t(q * double(values.size() - 1) + 0.5)]; };
    return {at(0.5), at(0.1), at(0.9)};
}

// Counts the paints of a widget.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

struct Samples {
    std::vector<double> page[std::size(kMarks)];
    std::vector<double> pageCpu[std::size(kMarks)];
    std::vector<double> records[std::size(kMarks)];
    std::vector<double> repaint[std::size(kMarks)];
    std::vector<double> longest;
    std::vector<double> longestCpu;
    std::vector<double> toTheEnd;
    std::vector<double> heapPerRow;
    std::vector<double> recordsHeapPerRow;
};

int markOf(int rowsBefore)
{
    for (size_t m = 0; m < std::size(kMarks); ++m) {
        if (rowsBefore >= kMarks[m] - kWindow && rowsBefore < kMarks[m] + kWindow)
            return int(m);
    }
    return -1;
}

// One round: a fresh list paged from empty to kLastRows rows.
void listRound(const std::vector<PageText> &pages, Samples &out)
{
    orderManager().linesByOrder().set({});
    PagingController<SaleOrder> paging(0);
    int asked = -1;
    paging.setPageRequestListener([&](int key, quint64) { asked = key; });
    PagedListView list(&paging, [&](int row) { return PagedListModel::Texts{paging.items().at(row).name, {}}; },
                       new OrderRowDelegate(paging));
    list.resize(1280, 664);
    PaintCounter counter;
    list.view()->viewport()->installEventFilter(&counter);
    list.show();
    const auto settle = [] {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    };
    // Runs the event loop until the viewport has painted again.
    const auto untilPainted = [&](int before) {
        for (int i = 0; i < 1000 && counter.paints == before; ++i)
            QCoreApplication::processEvents();
    };
    settle();

    qint64 heapAt100 = 0;
    double longest = 0;
    double longestCpu = 0;
    QElapsedTimer whole;
    whole.start();
    while (paging.count() < kLastRows) {
        if (asked < 0) {
            std::fprintf(stderr, "the list stopped asking at %d rows\n", paging.count());
            return;
        }
        const int rowsBefore = paging.count();
        const int mark = markOf(rowsBefore);
        const PageText &text = pages[size_t(asked / kPageSize)];
        const quint64 generation = paging.generation();
        asked = -1;

        QElapsedTimer timer;
        timer.start();
        const qint64 cpuStart = threadCpuNs();
        OdooOrderManager::LinesByOrder &lines = orderManager().linesByOrder().mutableValue();
        const QList<SaleOrder> rows = readPage(text, lines);
        paging.appendPage(rows, rowsBefore + int(rows.size()), generation);
        int paints = counter.paints;
        untilPainted(paints);
        paints = counter.paints;
        list.verticalScrollBar()->setValue(list.verticalScrollBar()->maximum());
        untilPainted(paints);
        const double cost = ms(timer.nsecsElapsed());
        const double cpu = ms(threadCpuNs() - cpuStart);
        if (cost > longest) {
            longest = cost;
            longestCpu = cpu;
        }
        if (mark >= 0) {
            out.page[mark].push_back(cost);
            out.pageCpu[mark].push_back(cpu);
            // Floors at the same size: the same records read into a list of their own, and a
            // repaint of the view as it stands.
            OdooOrderManager::LinesByOrder scratch;
            timer.restart();
            const QList<SaleOrder> alone = readPage(text, scratch);
            out.records[mark].push_back(ms(timer.nsecsElapsed()));
            timer.restart();
            list.view()->viewport()->repaint();
            out.repaint[mark].push_back(ms(timer.nsecsElapsed()));
        }
        if (paging.count() == 100) {
            settle();
            heapAt100 = heapBytes();
        }
        if (asked < 0)
            settle(); // the ask follows the scroll through a queued check
    }
    out.toTheEnd.push_back(ms(whole.nsecsElapsed()));
    out.longest.push_back(longest);
    out.longestCpu.push_back(longestCpu);
    settle();
    out.heapPerRow.push_back(double(heapBytes() - heapAt100) / (paging.count() - 100));
}

// The heap the records of kLastRows - 100 rows take alone, with their lines.
void recordsRound(const std::vector<PageText> &pages, Samples &out)
{
    const qint64 before = heapBytes();
    {
        QList<SaleOrder> all;
        OdooOrderManager::LinesByOrder lines;
        for (int offset = 100; offset < kLastRows; offset += kPageSize)
            all.append(readPage(pages[size_t(offset / kPageSize)], lines));
        out.recordsHeapPerRow.push_back(double(heapBytes() - before) / all.size());
    }
}

void print(const char *what, const Spread &s)
{
    std::printf("  %-34s %8.2f ms  (p10 %.2f, p90 %.2f)\n", what, s.median, s.low, s.high);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    F::appFlavor = Flavor::flavor_dev_local;
    PreferenceStore::setDefaultFilePath(home.path() + QStringLiteral("/preferences.json"));
    registerSingletons(home.path() + QStringLiteral("/uploads"));
    AppTheme::install(app);
    customerStatus().customerStatus().set(QList<SaleOrderCustomerStatus>{
        SaleOrderCustomerStatus(QStringLiteral("production"), QStringLiteral("0xf0ad"), 3,
                                QStringLiteral("In production"), QStringLiteral("in_production"))});
    OdooOrderManager::ProductsById products;
    for (int id = 1; id <= kProducts; ++id) {
        Product product;
        product.id = id;
        product.name = QStringLiteral("Cover %1").arg(id);
        product.image256 = pictureBase64(id);
        products.insert(id, product);
    }
    orderManager().productsById().set(products);

    std::vector<PageText> pages;
    for (int offset = 0; offset < kLastRows + kPageSize; offset += kPageSize)
        pages.push_back(pageText(offset));

    Samples samples;
    listRound(pages, samples); // warm-up: fonts, glyph caches, decoded pictures
    samples = Samples{};
    for (int round = 0; round < rounds; ++round) {
        // Alternate which goes first.
        if (round % 2) {
            recordsRound(pages, samples);
            listRound(pages, samples);
        } else {
            listRound(pages, samples);
            recordsRound(pages, samples);
        }
    }

    std::printf("order list, %d rounds paging to %d rows, %d rows a page, view 1280x664\n", rounds, kLastRows,
                kPageSize);
    std::printf("cost of a further page (records read, rows landed, laid out, scrolled to, painted):\n");
    for (size_t m = 0; m < std::size(kMarks); ++m) {
        std::printf(" at %d rows:\n", kMarks[m]);
        print("page", spread(samples.page[m]));
        print("page, UI thread processor time", spread(samples.pageCpu[m]));
        print("floor: records alone", spread(samples.records[m]));
        print("floor: repaint of the view", spread(samples.repaint[m]));
    }
    const double first = spread(samples.page[0]).median;
    const double last = spread(samples.page[std::size(kMarks) - 1]).median;
    const double firstCpu = spread(samples.pageCpu[0]).median;
    const double lastCpu = spread(samples.pageCpu[std::size(kMarks) - 1]).median;
    std::printf("page at 3000 rows / page at 100 rows: %.2f, processor time %.2f (goal <= 1.2)\n",
                first > 0 ? last / first : 0.0, firstCpu > 0 ? lastCpu / firstCpu : 0.0);
    print("longest page of a round (stall)", spread(samples.longest));
    print("its UI thread processor time", spread(samples.longestCpu));
    std::printf("  %-34s %8.0f ms  (p10 %.0f, p90 %.0f)\n", "paging to the end", spread(samples.toTheEnd).median,
                spread(samples.toTheEnd).low, spread(samples.toTheEnd).high);
    const Spread heap = spread(samples.heapPerRow);
    const Spread records = spread(samples.recordsHeapPerRow);
    std::printf("heap per row beyond the first 100: %.0f B (p10 %.0f, p90 %.0f); floor: its records alone %.0f B "
                "(p10 %.0f, p90 %.0f); goal <= 2048 B\n",
                heap.median, heap.low, heap.high, records.median, records.low, records.high);
    ListRowDelegate::clearThumbnails();
    return 0;
}
