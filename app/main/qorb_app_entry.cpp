/*
 * Bridges the host's C interface to the Qt application. Start checks the host's struct and
 * QApplication, fixes the flavour, installs the messenger and only then builds the root view
 * through appMain; stop undoes the view and the messenger.
 */
#include "main/qorb_app_entry.h"

#include "flavor_config.h"
#include "flavors/flavor.h"
#include "main/app_main.h"
#include "platform/channels.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QWidget>

#include <cstddef>
#include <exception>

Q_LOGGING_CATEGORY(lcEntry, "qorb.entry")

namespace {
// The flavour entry: the build's flavour, fixed before anything else runs.
void setBuildFlavor()
{
    // A flavour that is already set stays.
    if (!F::appFlavor)
        F::appFlavor = flavorFromName(QStringLiteral(QORB_BUILD_FLAVOR));
}
} // namespace

extern "C" QWidget *qorb_app_start(const QorbAppHostApi *api)
{
    // The size is checked through first_frame, the last field read here, before any other field is
    // touched. A host with a longer struct is accepted.
    if (!api || api->struct_size < offsetof(QorbAppHostApi, first_frame) + sizeof(api->first_frame)) {
        qCCritical(lcEntry) << "qorb_app_start: missing or too small host API";
        return nullptr;
    }
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        qCCritical(lcEntry) << "qorb_app_start: the host must create the QApplication first";
        return nullptr;
    }
    setBuildFlavor();
    // A mismatch is only logged; the library's own flavour stays in force.
    if (api->flavor && F::appFlavor && QString::fromUtf8(api->flavor) != flavorName(*F::appFlavor))
        qCWarning(lcEntry) << "Host flavour" << api->flavor << "differs from the library's"
                           << flavorName(*F::appFlavor);

    try {
        if (api->messenger)
            qorb::HostMessenger::install(std::make_shared<qorb::ImportedMessenger>(*api->messenger));
    } catch (const std::exception &e) {
        qCCritical(lcEntry) << "The host's messenger cannot be used:" << e.what();
        return nullptr;
    }

    MainArguments arguments;
    // A null argv gives an empty list, whatever argc says.
    for (int i = 0; i < api->argc && api->argv; ++i)
        arguments.arguments << QString::fromLocal8Bit(api->argv[i]);
    if (api->first_frame) {
        auto firstFrame = api->first_frame;
        void *hostData = api->host_data;
        // Copies the two pointers rather than api, so the callback does not need the host's struct
        // later.
        arguments.firstFrame = [firstFrame, hostData] { firstFrame(hostData); };
    }
    return appMain(arguments);
}

extern "C" void qorb_app_stop(QWidget *root)
{
    // The view goes first, while the messenger is still installed. A null root is allowed.
    delete root;
    qorb::HostMessenger::uninstall();
}
