// Reading and mapping backend rows into order records.
#include "bench_rounds.h"
#include "model/sale_order.h"
#include "model/sale_order_extended.h"
#include "model/sale_order_line_extended.h"
#include "platform/logging.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Measures how fast backend-style JSON rows become order and order line objects, and how fast
// order details turn back into JSON. One synthetic set of 1,000 orders with three lines each is
// built on first use and shared read-only by the benchmarks through rows(). Each benchmark
// prepares its input before its timing loop, so only the conversion, and in one case the text
// parsing, is counted. main hands the registered benchmarks to runInRounds.
constexpr int kOrders = 1000;
constexpr int kLinesPerOrder = 3;

// Varies the optional fields by id, with false standing for an empty one as Odoo sends it: odd ids
// have a serial number, and ids divisible by 3 have no customer status. Order 6 thus lacks both,
// order 7 has both.
Json orderRow(int id)
{
    Json lines = Json::array();
    // Order 7 gets line ids 70, 71 and 72, the same formula as in Rows. More than ten lines per
    // order would make ids collide: order 1 with l = 10 gives 20, the first line of order 2.
    for (int l = 0; l < kLinesPerOrder; ++l)
        lines.push_back(id * 10 + l);
    return {{"id", id},
            {"name", "S" + std::to_string(100000 + id)},
            {"date_order", "2024-03-01 10:00:00"},
            {"partner_id", Json::array({9, "Clinic Nord"})},
            {"serial_number", id % 2 ? Json("SN-" + std::to_string(id)) : Json(false)},
            {"state", "sale"},
            {"qorb_state", "in_production"},
            {"qorb_state_display", "In production"},
            {"qorb_previous_state", false},
            {"customer_status_id", id % 3 ? Json::array({3, "In production"}) : Json(false)},
            {"client_order_ref", "REF-" + std::to_string(id)},
            {"patient_reference", false},
            {"order_line", lines},
            {"cpo", false},
            {"show_mockups", true},
            {"editable_mockups", false},
            {"access_token", "0123456789abcdef"}};
}

// Of three consecutive ids exactly one is divisible by 3, so each order has one cover line: for
// order 7 it is 72. The localized attributes are a string holding JSON, not a nested object.
Json lineRow(int orderId, int lineId)
{
    return {{"id", lineId},
            {"order_id", Json::array({orderId, "S" + std::to_string(100000 + orderId)})},
            {"product_id", Json::array({7, "[CV/12] Sofa cover"})},
            {"name", "[CV/12] Sofa cover"},
            {"product_uom_qty", 1.0},
            {"product_uom", Json::array({1, "Units"})},
            {"price_unit", 120.5},
            {"discount", 0.0},
            {"price_total", 120.5},
            {"customer_lead", 14.0},
            {"product_attributes_localized",
             R"({"MC": {"title": "Chest", "value": "40"}, "GL": {"title": "Colour", "value": "Red", "value_image_url": "/c.png"}, "EXT": {"title": "Extra", "value": "Zip"}})"},
            {"is_cover", lineId % kLinesPerOrder == 0},
            {"valid_process_types", "steps,direct_upload"},
            {"direct_upload_extensions", "stl,obj"},
            {"media_ids", Json::array({1, 2, 3})},
            {"order_process_definition_id", Json::array({4, "Cover process"})}};
}

struct Rows {
    Json orders = Json::array();
    Json lines = Json::array();
    // Lines are appended order by order, so those of the order at index o start at o *
    // kLinesPerOrder. BM_OrderDetailsWithLines slices by that position and not by order_id, so
    // this order must be kept.
    Rows()
    {
        for (int o = 1; o <= kOrders; ++o) {
            orders.push_back(orderRow(o));
            for (int l = 0; l < kLinesPerOrder; ++l)
                lines.push_back(lineRow(o, o * 10 + l));
        }
    }
};

const Rows &rows()
{
    // Built once, on the first call; the callers make that call ahead of their timing loops.
    static const Rows r;
    return r;
}

void BM_OrderListRows(benchmark::State &state)
{
    const Json &orders = rows().orders;
    // DoNotOptimize keeps the compiler from dropping a result nobody reads.
    for (auto _ : state)
        benchmark::DoNotOptimize(SaleOrder::fromJsonArray(orders));
    state.SetItemsProcessed(state.iterations() * kOrders);
}
BENCHMARK(BM_OrderListRows)->Unit(benchmark::kMillisecond) QORB_ROUNDS;

// 1,000 order details, each with its extended lines attached.
void BM_OrderDetailsWithLines(benchmark::State &state)
{
    const Rows &r = rows();
    for (auto _ : state) {
        QList<SaleOrderExtended> orders;
        orders.reserve(kOrders);
        // Mapped inside the loop, so the cost of the lines counts towards each iteration.
        const QList<SaleOrderLineExtended> lines = SaleOrderLineExtended::fromJsonArray(r.lines);
        for (int o = 0; o < kOrders; ++o) {
            SaleOrderExtended order = SaleOrderExtended::fromJson(r.orders[std::size_t(o)]);
            order.lines = lines.mid(o * kLinesPerOrder, kLinesPerOrder);
            orders.append(std::move(order));
        }
        benchmark::DoNotOptimize(orders);
    }
    state.SetItemsProcessed(state.iterations() * kOrders);
}
BENCHMARK(BM_OrderDetailsWithLines)->Unit(benchmark::kMillisecond) QORB_ROUNDS;

// Parsing the reply text as well, as a backend answer arrives.
void BM_OrderLinesFromText(benchmark::State &state)
{
    // Written out once beforehand; each iteration then parses the same text afresh.
    const std::string text = rows().lines.dump();
    for (auto _ : state)
        benchmark::DoNotOptimize(SaleOrderLineExtended::fromJsonArray(Json::parse(text)));
    // Counts lines, not orders: 3,000 per iteration.
    state.SetItemsProcessed(state.iterations() * kOrders * kLinesPerOrder);
    state.SetBytesProcessed(state.iterations() * qint64(text.size()));
}
BENCHMARK(BM_OrderLinesFromText)->Unit(benchmark::kMillisecond) QORB_ROUNDS;

void BM_OrderDetailsToJson(benchmark::State &state)
{
    // Mapped before timing and without attaching lines, so the loop measures toJson on the order
    // rows alone.
    QList<SaleOrderExtended> orders;
    for (const Json &row : rows().orders)
        orders.append(SaleOrderExtended::fromJson(row));
    for (auto _ : state) {
        for (const SaleOrderExtended &o : orders)
            benchmark::DoNotOptimize(o.toJson());
    }
    state.SetItemsProcessed(state.iterations() * kOrders);
}
BENCHMARK(BM_OrderDetailsToJson)->Unit(benchmark::kMillisecond) QORB_ROUNDS;

} // namespace

int main(int argc, char **argv)
{
    // The line reader's debug line would otherwise dominate the figures.
    qorb::installLoggingDefaults(true);
    return qorb::bench::runInRounds(argc, argv) ? 0 : 1;
}
