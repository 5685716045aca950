/*
 * Turns one flat map of form values into a list of request maps, telling values of a single order
 * line from values shared by the whole return by their key. The shared values are collected first;
 * then each usable quantity key yields the line suffix that finds that line's product, picking,
 * move and operation. The log rendering is independent of this and accepts any such map.
 */
#include "logic/returns/rma_line_builder.h"

namespace {

const QString kQuantity = QStringLiteral("quantity_");
const QString kProduct = QStringLiteral("productId_");
const QString kPicking = QStringLiteral("pickingId_");
const QString kMove = QStringLiteral("moveId_");
const QString kOperation = QStringLiteral("operation_id_");

// Reads the value through its text form, so the number 12 and the typed text " 12 " both give 12.
// Empty, fractional, zero, negative and overflowing input all give no value.
std::optional<qint64> positiveInt(const QVariant &value)
{
    bool ok = false;
    const qint64 n = value.toString().trimmed().toLongLong(&ok);
    if (!ok || n <= 0)
        return std::nullopt;
    return n;
}

QVariant idOrNull(const QVariant &value)
{
    if (const auto id = positiveInt(value))
        return *id;
    return QVariant::fromValue(nullptr);
}

// The two problem keys have no line suffix but are held back as well: build validates them itself,
// so their raw form values must not reach the shared part.
bool isPerLine(const QString &key)
{
    for (const QString *prefix : {&kQuantity, &kProduct, &kPicking, &kMove, &kOperation})
        if (key.startsWith(*prefix))
            return true;
    return key == QStringLiteral("rma_problem_id") || key == QStringLiteral("rma_problem_others_id");
}

} // namespace

QList<QVariantMap> RmaLineBuilder::build(const QVariantMap &values, const RmaLineContext &context)
{
    QVariantMap shared;
    for (auto it = values.begin(); it != values.end(); ++it)
        if (!isPerLine(it.key()))
            shared.insert(it.key(), it.value());

    QList<QVariantMap> lines;
    // The map iterates in key order, so request lines follow the text order of their keys:
    // "quantity_10" comes before "quantity_9".
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (!it.key().startsWith(kQuantity))
            continue;
        const auto quantity = positiveInt(it.value());
        if (!quantity)
            continue;
        const QString line = it.key().mid(kQuantity.size());
        const auto product = positiveInt(values.value(kProduct + line));
        if (!product)
            throw RmaLineError("No product for order line " + line.toStdString());
        // One problem serves all lines, but it is checked after the quantity, so a form without a
        // kept line gives an empty list instead of an error.
        const auto problem = positiveInt(values.value(QStringLiteral("rma_problem_id")));
        if (!problem)
            throw RmaLineError("No problem chosen");

        // Starting from the shared values lets the inserts below replace any form value of the
        // same name.
        QVariantMap out = shared;
        out.insert(QStringLiteral("origin"), context.orderName + QStringLiteral(" (APP)"));
        out.insert(QStringLiteral("order_id"), context.orderId);
        out.insert(QStringLiteral("partner_id"),
                   context.partnerId ? QVariant(*context.partnerId) : QVariant::fromValue(nullptr));
        out.insert(QStringLiteral("picking_id"), idOrNull(values.value(kPicking + line)));
        out.insert(QStringLiteral("move_id"), idOrNull(values.value(kMove + line)));
        out.insert(QStringLiteral("product_id"), *product);
        out.insert(QStringLiteral("product_uom_qty"), *quantity);
        out.insert(QStringLiteral("product_uom"), 1);
        out.insert(QStringLiteral("rma_problem_id"), *problem);
        out.insert(QStringLiteral("rma_problem_others_id"),
                   positiveInt(values.value(QStringLiteral("rma_problem_others_id"))).value_or(0));
        out.insert(QStringLiteral("operation_id"), positiveInt(values.value(kOperation + line)).value_or(0));
        lines.append(out);
    }
    return lines;
}

QString RmaLineBuilder::logText(const QVariantMap &values)
{
    QStringList parts;
    for (auto it = values.begin(); it != values.end(); ++it) {
        // Free texts and photos may hold personal data: only their length is shown.
        QString text = it.value().toString();
        if (it.value().typeId() == QMetaType::QString)
            text = QStringLiteral("<%1 characters>").arg(text.size());
        parts << it.key() + QStringLiteral(": ") + text;
    }
    return QStringLiteral("{") + parts.join(QStringLiteral(", ")) + QStringLiteral("}");
}
