#pragma once

#include "model/product_attribute.h"

#include <QList>
#include <QString>

// The template's attributes split by the two comma-separated code lists: exact,
// case-sensitive codes, parts not trimmed (a trailing comma gives the empty code). An
// attribute whose code is in both lists is in both; one in neither is in none.
struct SortedAttributes {
    QList<ProductAttribute> options;
    QList<ProductAttribute> colors;
};

SortedAttributes sortAttributes(const QList<ProductAttribute> &attributes, const QString &optionCodes,
                                const QString &colorCodes);
