/*
 * Fills a delivery address from a JSON row, field by field, with the reader chosen per key
 * deciding which values may be missing. Lists go through the same single-row function.
 */
#include "model/delivery_address.h"

#include "model/model_utils.h"

DeliveryAddress DeliveryAddress::fromJson(const Json &json)
{
    const RowReader row("DeliveryAddress", json);
    DeliveryAddress a;
    a.id = row.readInt("id");
    a.name = row.readText("name");
    a.displayName = row.readText("display_name");
    // Lands in an optional, so callers must test it before use.
    a.parentId = row.readOptionalInt("parent_id");
    a.parentName = row.readTextOrFalse("parent_name");
    a.childIds = row.readIntListOrAbsent("child_ids");
    a.avatar256 = row.readTextOrFalse("avatar_256");
    a.contactAddress = row.readTextOrFalse("contact_address");
    a.street = row.readTextOrFalse("street");
    a.street2 = row.readTextOrFalse("street2");
    a.city = row.readTextOrFalse("city");
    a.zip = row.readTextOrFalse("zip");
    a.countryCode = row.readTextOrFalse("country_code");
    a.countryId = row.readOptionalInt("country_id");
    // Read independently of country_id: nothing here ensures that the id and the name are both
    // set. The state pair below works the same way.
    a.countryName = row.readOptionalText("country_name");
    a.stateId = row.readOptionalInt("state_id");
    a.stateName = row.readOptionalText("state_name");
    a.commercialPartnerId = row.readOptionalInt("commercial_partner_id");
    return a;
}

QList<DeliveryAddress> DeliveryAddress::fromJsonArray(const Json &rows)
{
    return readRecordList<DeliveryAddress>("DeliveryAddress", rows, &DeliveryAddress::fromJson);
}
