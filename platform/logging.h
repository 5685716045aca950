#pragma once

#include <QLoggingCategory>

// One category per component. The shipped build filters every event;
// QT_LOGGING_RULES turns them on ("qorb.*=true").
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)

namespace qorb {
// Installs the default filter: everything of "qorb.*" off unless QT_LOGGING_RULES says otherwise
// (development builds keep warnings on).
void installLoggingDefaults(bool shippedBuild);
}
