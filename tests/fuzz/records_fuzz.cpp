// The record readers on arbitrary JSON: the first byte picks the reader, the rest is the row.
#include "model/chatter_message.h"
#include "model/delivery_address.h"
#include "model/order_process_definition_step.h"
#include "model/partner.h"
#include "model/product_attribute.h"
#include "model/product_category.h"
#include "model/product_extended.h"
#include "model/repair.h"
#include "model/rma.h"
#include "model/rma_selectable_order_line.h"
#include "model/sale_order_customer_status.h"
#include "model/sale_order_extended.h"
#include "model/sale_order_line_extended.h"
#include "model/sale_order_line_retake_info.h"
#include "model/sale_order_message.h"
#include "model/model_utils.h"
#include "platform/json.h"

#include <QLoggingCategory>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>

namespace {

// For types that read both a list and a single row; the shape of the value picks the call.
template<typename R>
void readRows(const Json &value)
{
    if (value.is_array())
        R::fromJsonArray(value);
    else
        R::fromJson(value);
}

// Passes lists to fromJson too, so the reader also has to cope with a value that is not an object.
template<typename R>
void readRow(const Json &value)
{
    R::fromJson(value);
}

// The position decides which byte picks a reader: 18 % 15 is 3, which is Partner. Inserting an
// entry shifts the later ones, so saved inputs then reach other readers. The size must match the
// entries, since a spare slot would hold an empty function that throws when called. The lambda
// casts to void because both branches of a conditional need a common type.
const std::array<std::function<void(const Json &)>, 15> readers = {
    readRows<ChatterMessage>,
    readRows<DeliveryAddress>,
    readRows<OrderProcessDefinitionStep>,
    readRow<Partner>,
    readRows<ProductAttribute>,
    readRows<ProductCategory>,
    readRows<ProductExtended>,
    readRows<Repair>,
    readRows<Rma>,
    readRows<RmaSelectableOrderLine>,
    readRows<SaleOrderCustomerStatus>,
    readRow<SaleOrderExtended>,
    [](const Json &v) { v.is_array() ? (void)SaleOrderLineExtended::fromJsonArray(v) : (void)SaleOrderLineExtended::fromJson(v); },
    readRow<SaleOrderLineRetakeInfo>,
    readRows<SaleOrderMessage>,
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Runs once before the first input and silences category logging for the whole run.
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    // A single byte leaves an empty text to parse. Text that does not parse is dropped here, so it
    // reaches no reader.
    const auto parsed = qorb::json::tryParse(QByteArray(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1)));
    if (!parsed)
        return 0;
    try {
        readers[data[0] % readers.size()](*parsed);
    } catch (const RecordReadError &) {
        // Readers refuse bad rows naming the field; any other exception is a find.
    }
    return 0;
}
