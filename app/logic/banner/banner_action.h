#pragma once

#include "platform/json.h"

#include <QString>

#include <optional>

enum class BannerActionType { internal, external, unknown };
enum class BannerActionView { productDetail, productCategory, orders, rma, unknown };

// What a tap on the home's header banner does: open a screen for a record or a web page.
struct BannerAction {
    BannerActionType type = BannerActionType::unknown;
    BannerActionView view = BannerActionView::unknown;
    std::optional<qint64> id;
    std::optional<QString> url;

    // Report form: {"type", "view", "params": {"id"} or null, "url" or null}.
    Json toJson() const;
    QString toJsonText() const;

    static QString typeName(BannerActionType type);
    static QString viewName(BannerActionView view);
};
