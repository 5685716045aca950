/*
 * Turns two comma-separated settings into the code lists of ProductOptionCodes, and supplies
 * built-in texts that go through the same split.
 */
#include "model/product_option_codes.h"

#include "model/model_utils.h"

QString ProductOptionCodes::defaultMeasurement()
{
    return QStringLiteral("MC,LC,PL,MS,MR");
}

QString ProductOptionCodes::defaultColors()
{
    return QStringLiteral("GL,FR,BC,BA,DE,F,B,BASE,D,GLO,GL-2,F-2,B-2,BA-2,D-2,CQ,DETA,SC");
}

ProductOptionCodes ProductOptionCodes::fromSettings(const QString &measurement, const QString &colors)
{
    return {ModelUtils::splitComma(measurement), ModelUtils::splitComma(colors)};
}

const ProductOptionCodes &ProductOptionCodes::defaults()
{
    // Built on the first call and then shared; C++ makes this initialisation thread-safe, and the
    // returned reference stays valid until program exit.
    static const ProductOptionCodes codes = fromSettings(defaultMeasurement(), defaultColors());
    return codes;
}
