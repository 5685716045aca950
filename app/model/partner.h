#pragma once

#include "platform/json.h"

#include <QString>

#include <memory>

// The signed-in contact (res.partner). No JSON form.
struct Partner {
    qint64 id = 0;
    QString name;
    QString displayName;
    // Base64 image; "" when none.
    QString avatar256;
    QString emailNormalized;
    bool qorbEngraveLogoActive = false;
    QString qorbEngraveLogoImage;
    QString qorbEngraveLogoPosition;
    QString qorbEngraveSize;
    qint64 commercialPartnerId = 0;
    // Set by the session manager's partner load.
    std::shared_ptr<const Partner> commercialPartner;

    // Also checks the form of the row's other contact keys, without keeping them.
    static Partner fromJson(const Json &row);
    // Always fails: a partner is never written back.
    Json toJson() const;
};
