/*
 * Splits attributes into options and colours by looking up each code in two lists, keeping the
 * input order.
 */
#include "ui/pages/catalogue/product_attribute_sorting.h"

#include <QStringList>

SortedAttributes sortAttributes(const QList<ProductAttribute> &attributes, const QString &optionCodes,
                                const QString &colorCodes)
{
    // The text "a, b" yields "a" and " b", so the code "b" does not match.
    const QStringList options = optionCodes.split(QLatin1Char(','));
    const QStringList colors = colorCodes.split(QLatin1Char(','));
    SortedAttributes sorted;
    for (const ProductAttribute &attribute : attributes) {
        if (options.contains(attribute.code, Qt::CaseSensitive))
            sorted.options.append(attribute);
        if (colors.contains(attribute.code, Qt::CaseSensitive))
            sorted.colors.append(attribute);
    }
    return sorted;
}
