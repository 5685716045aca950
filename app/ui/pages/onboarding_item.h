#pragma once

#include "platform/json.h"

#include <QString>

// One onboarding page: picture, title and description (already translated).
struct OnboardingItem {
    QString image;
    QString title;
    QString shortDescription;

    Json toMap() const;
    QString toJson() const;
    QString toString() const;
    bool operator==(const OnboardingItem &other) const = default;
};

size_t qHash(const OnboardingItem &item, size_t seed = 0);
