#include "ui/forms/form_filters.h"

#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace FormFilters {

QValidator *digitsOnly(QObject *parent)
{
    return new QRegularExpressionValidator(QRegularExpression(QStringLiteral(R"(^\d*$)")), parent);
}

QValidator *decimal(QObject *parent)
{
    return new QRegularExpressionValidator(QRegularExpression(QStringLiteral(R"(^\d*\.?\d*$)")), parent);
}

} // namespace FormFilters
