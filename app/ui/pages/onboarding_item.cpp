/*
 * Turns an onboarding item into a JSON object, JSON text or a readable line, and hashes it from
 * the same three fields.
 */
#include "ui/pages/onboarding_item.h"

#include <QHash>

Json OnboardingItem::toMap() const
{
    Json map = Json::object();
    map["image"] = image.toStdString();
    map["title"] = title.toStdString();
    map["shortDescription"] = shortDescription.toStdString();
    return map;
}

QString OnboardingItem::toJson() const
{
    return QString::fromStdString(toMap().dump());
}

QString OnboardingItem::toString() const
{
    return QStringLiteral("OnboardingItem(image: ") + image + QStringLiteral(", title: ") + title
           + QStringLiteral(", shortDescription: ") + shortDescription + QStringLiteral(")");
}

size_t qHash(const OnboardingItem &item, size_t seed)
{
    // All three hashes take the same seed, so items with equal fields hash alike for a given seed.
    return (::qHash(item.image, seed) ^ ::qHash(item.title, seed) ^ ::qHash(item.shortDescription, seed));
}
