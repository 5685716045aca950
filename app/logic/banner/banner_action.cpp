/*
 * Turns a banner action into its JSON report form and supplies the names used in messages and
 * events. Views have two spellings, snake case in the JSON and camel case from viewName, while
 * types have one that both uses share.
 */
#include "logic/banner/banner_action.h"

namespace {

// Returns string literals, which live as long as the program, so callers may keep the pointer.
const char *typeText(BannerActionType type)
{
    switch (type) {
    case BannerActionType::internal: return "internal";
    case BannerActionType::external: return "external";
    case BannerActionType::unknown: break;
    }
    return "unknown";
}

const char *viewText(BannerActionView view)
{
    switch (view) {
    case BannerActionView::productDetail: return "product_detail";
    case BannerActionView::productCategory: return "product_category";
    case BannerActionView::orders: return "orders";
    case BannerActionView::rma: return "rma";
    case BannerActionView::unknown: break;
    }
    return "unknown";
}

} // namespace

Json BannerAction::toJson() const
{
    Json json = Json::object();
    json["type"] = typeText(type);
    json["view"] = viewText(view);
    // An id of 7 gives "params" the object {"id": 7}; no id gives null. The key is present either
    // way, as is "url" below.
    if (id) {
        Json params = Json::object();
        params["id"] = *id;
        json["params"] = std::move(params);
    } else {
        json["params"] = nullptr;
    }
    json["url"] = url ? Json(qorb::json::toStd(*url)) : Json(nullptr);
    return json;
}

QString BannerAction::toJsonText() const
{
    return qorb::json::toQString(toJson().dump());
}

QString BannerAction::typeName(BannerActionType type)
{
    return QString::fromLatin1(typeText(type));
}

QString BannerAction::viewName(BannerActionView view)
{
    // These names are separate from those in viewText, "productDetail" here against
    // "product_detail" there, so a new view has to be added to both.
    switch (view) {
    case BannerActionView::productDetail: return QStringLiteral("productDetail");
    case BannerActionView::productCategory: return QStringLiteral("productCategory");
    case BannerActionView::orders: return QStringLiteral("orders");
    case BannerActionView::rma: return QStringLiteral("rma");
    case BannerActionView::unknown: break;
    }
    return QStringLiteral("unknown");
}
