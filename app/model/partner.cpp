/*
 * Reads a contact row into a Partner and also checks keys whose values are thrown away, so a
 * malformed row fails even where the record would not show it. The link to the commercial partner
 * is left unset; only its id is read.
 */
#include "model/partner.h"

#include "model/model_utils.h"

#include <stdexcept>

namespace {

// Keys that must have their form although the record does not keep them.
void checkUnkeptKeys(const RowReader &row)
{
    // The results are dropped on purpose: the calls matter for the error they throw.
    for (const char *key : {"lang", "company_type"})
        row.readText(key);
    for (const char *key : {"parent_name", "contact_address", "street", "street2", "city", "zip", "country_code",
                            "vat", "phone_sanitized", "mobile"})
        row.readTextOrFalse(key);
    row.readMany2oneId("country_id");
    for (const char *key : {"parent_id", "state_id", "user_id"})
        row.readMany2oneIdOrFalse(key);
    // Here an absent key passes but `false` fails, the opposite of the pair keys above.
    row.readIntListOrAbsent("child_ids");
    // Needs a real: 0.0 passes, while an integer 0 is refused.
    row.readDouble("partner_latitude");
    row.readDouble("partner_longitude");
}

} // namespace

Partner Partner::fromJson(const Json &json)
{
    const RowReader row("Partner", json);
    Partner p;
    p.id = row.readInt("id");
    p.name = row.readText("name");
    p.displayName = row.readText("display_name");
    p.avatar256 = row.readTextOrFalse("avatar_256");
    p.emailNormalized = row.readTextOrFalse("email_normalized");
    p.qorbEngraveLogoActive = row.readFlag("qorb_engrave_logo_active");
    p.qorbEngraveLogoImage = row.readTextOrFalse("qorb_engrave_logo_image");
    p.qorbEngraveLogoPosition = row.readTextOrFalse("qorb_engrave_logo_position");
    p.qorbEngraveSize = row.readTextOrFalse("qorb_engrave_size");
    p.commercialPartnerId = row.readMany2oneId("commercial_partner_id");
    checkUnkeptKeys(row);
    return p;
}

Json Partner::toJson() const
{
    // A std::logic_error, so handlers for RecordReadError do not catch it.
    throw std::logic_error("Partner::toJson is not implemented");
}
