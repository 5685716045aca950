/*
 * Defines the platform log category and sets the default filter, unless QT_LOGGING_RULES holds a
 * value; an empty variable counts as unset.
 */
#include "platform/logging.h"

Q_LOGGING_CATEGORY(lcPlatform, "qorb.platform")

namespace qorb {
void installLoggingDefaults(bool shippedBuild)
{
    if (!qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        return;
    if (shippedBuild)
        QLoggingCategory::setFilterRules(QStringLiteral("qorb.*=false"));
    else
        QLoggingCategory::setFilterRules(QStringLiteral("qorb.*.debug=false\nqorb.*.info=false"));
}
} // namespace qorb
