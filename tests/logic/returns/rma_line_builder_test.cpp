/*
 * Checks how a flat map of form values becomes one return line per product with a quantity above
 * zero. Keys ending in _11 or _12 belong to a single line and the rest is copied to all lines.
 * Each case changes a copy of baseValues, builds the lines for order 42 and passes them to its own
 * check.
 */
#include "logic/returns/rma_line_builder.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Group 11 is complete with quantity 2. Group 12 has quantity 0 and no picking, move or operation,
// so it gives no line until a case raises its quantity.
QVariantMap baseValues()
{
    return {{"description", "Torn"},
            {"partner_shipping_id", 3},
            {"quantity_11", 2},
            {"productId_11", 7},
            {"pickingId_11", 40},
            {"moveId_11", 41},
            {"operation_id_11", 2},
            {"quantity_12", 0},
            {"productId_12", 9},
            {"rma_problem_id", 5},
            {"rma_problem_others_id", 6},
            {"img_cover_full_front", "AAAA"}};
}

TEST(RmaLineBuilder, OneLinePerQuantityAboveZeroWithTheSharedValues)
{
    struct Case {
        const char *name;
        std::function<void(QVariantMap &)> change;
        std::optional<qint64> partner;
        std::function<void(const QList<QVariantMap> &)> check;
    };
    const Case cases[] = {
        {"quantities 2 and 0", [](QVariantMap &) {}, 10,
         [](const QList<QVariantMap> &lines) {
             ASSERT_EQ(lines.size(), 1);
             const QVariantMap &l = lines[0];
             EXPECT_EQ(l["product_id"].toLongLong(), 7);
             // The input holds a plain int, so the builder has to convert the quantity to a 64-bit
             // value.
             EXPECT_EQ(l["product_uom_qty"].typeId(), QMetaType::LongLong);
             EXPECT_EQ(l["product_uom_qty"].toLongLong(), 2);
             EXPECT_EQ(l["product_uom"].toInt(), 1);
             EXPECT_EQ(l["origin"].toString(), "S00042 (APP)");
             EXPECT_EQ(l["order_id"].toLongLong(), 42);
             EXPECT_EQ(l["partner_id"].toLongLong(), 10);
             EXPECT_EQ(l["picking_id"].toLongLong(), 40);
             EXPECT_EQ(l["move_id"].toLongLong(), 41);
             EXPECT_EQ(l["operation_id"].toLongLong(), 2);
             EXPECT_EQ(l["rma_problem_id"].toLongLong(), 5);
             EXPECT_EQ(l["rma_problem_others_id"].toLongLong(), 6);
             EXPECT_EQ(l["description"].toString(), "Torn");
             EXPECT_EQ(l["img_cover_full_front"].toString(), "AAAA");
             // The numbered input keys must not leak into the finished line; their values appear
             // under the names without a number.
             for (const char *gone : {"quantity_11", "productId_11", "pickingId_11", "moveId_11", "operation_id_11"})
                 EXPECT_FALSE(l.contains(gone)) << gone;
         }},
        {"two lines of one product keep their own operation",
         [](QVariantMap &v) {
             // Both groups now name product 7, so lines must be kept apart by their number and not
             // by product.
             v["quantity_12"] = 1;
             v["productId_12"] = 7;
             v["operation_id_12"] = 3;
         },
         10,
         [](const QList<QVariantMap> &lines) {
             ASSERT_EQ(lines.size(), 2);
             EXPECT_EQ(lines[0]["operation_id"].toLongLong(), 2);
             EXPECT_EQ(lines[1]["operation_id"].toLongLong(), 3);
             EXPECT_EQ(lines[1]["product_uom_qty"].toLongLong(), 1);
             // There is no pickingId_12, and the picking of group 11 must not be borrowed for it.
             EXPECT_TRUE(lines[1]["picking_id"].isNull());
         }},
        {"missing others and operation give 0, no partner gives null",
         [](QVariantMap &v) {
             v.remove("rma_problem_others_id");
             v.remove("operation_id_11");
         },
         std::nullopt,
         [](const QList<QVariantMap> &lines) {
             ASSERT_EQ(lines.size(), 1);
             EXPECT_EQ(lines[0]["rma_problem_others_id"].toLongLong(), 0);
             EXPECT_EQ(lines[0]["operation_id"].toLongLong(), 0);
             // An unknown partner is sent as an explicit null under its key, whereas a missing
             // operation or "others" problem becomes 0.
             EXPECT_TRUE(lines[0].contains("partner_id"));
             EXPECT_TRUE(lines[0]["partner_id"].isNull());
         }},
        {"text quantity that does not parse is left out",
         [](QVariantMap &v) { v["quantity_11"] = "abc"; }, 10,
         [](const QList<QVariantMap> &lines) { EXPECT_TRUE(lines.isEmpty()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QVariantMap values = baseValues();
        c.change(values);
        // A failed ASSERT inside a check leaves only that lambda, so the remaining cases still
        // run.
        c.check(RmaLineBuilder::build(values, {42, QStringLiteral("S00042"), c.partner}));
    }
    QVariantMap noProblem = baseValues();
    // The main problem is required: without it the build throws instead of falling back to 0.
    noProblem.remove("rma_problem_id");
    EXPECT_THROW(RmaLineBuilder::build(noProblem, {42, QStringLiteral("S00042"), 10}), RmaLineError);
    // The log text must contain neither the image data nor the description the customer typed.
    EXPECT_FALSE(RmaLineBuilder::logText(baseValues()).contains("AAAA"));
    EXPECT_FALSE(RmaLineBuilder::logText(baseValues()).contains("Torn"));
}

} // namespace
