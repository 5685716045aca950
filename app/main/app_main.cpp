#include "main/app_main.h"

#include "flavors/flavor.h"
#include "i18n/translation_start.h"
#include "logic/app_manager.h"
#include "logic/service_registry.h"
#include "logic/uploads/process_files/order_process_file_upload_manager.h"
#include "logic/utils/leftover_sweep.h"
#include "platform/detached_task.h"
#include "platform/file_picker.h"
#include "platform/logging.h"
#include "platform/preference_store.h"
#include "ui/main_app.h"
#include "ui/modals/qt_file_picker.h"
#include "ui/start_folder_messages.h"
#include "ui/theme/font_preparation.h"

#include <QDir>
#include <QImage>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTimer>

Q_LOGGING_CATEGORY(lcMain, "qorb.main")

QString defaultPreferenceFile()
{
    QString root = qEnvironmentVariable("XDG_DATA_HOME");
    if (root.isEmpty())
        root = QDir::homePath() + QStringLiteral("/.local/share");
    const QString flavor = F::appFlavor ? flavorName(*F::appFlavor) : QStringLiteral("unknown");
    return root + QStringLiteral("/com.qorb/app/") + flavor + QStringLiteral("/shared_preferences.json");
}

QWidget *appMain(const MainArguments &arguments)
{
    // The font configuration is read on another thread while the first frame is made.
    AppTheme::prepareFonts();
    qorb::installLoggingDefaults(F::appFlavor == Flavor::flavor_prod);
    qCInfo(lcMain) << "Starting with" << arguments.arguments.size() << "arguments";
    PreferenceStore::setDefaultFilePath(defaultPreferenceFile());

    // The program ends here, once the user was told why.
    const std::optional<QString> uploadFolder = makeUploadFolderOrSayWhy();
    if (!uploadFolder)
        return nullptr;

    sweepLeftoversOfEarlierRuns();
    registerSingletons(*uploadFolder);
    MainApp::setResumePendingUploadsHook([] {
        qorb::runDetached(orderProcessFileUploadManager().recoverPendingWork(),
            QStringLiteral("resume pending order-process uploads"));
    });
    qorb::FilePicker::install(std::make_shared<QtFilePicker>());

    // Every run starts in the best match of the system's locale, with its map loading while
    // the splash shows; no choice is kept between runs.
    qorb::runDetached(startTranslations(AppManager::translationBackend()), QStringLiteral("load the starting translations"));

    auto *root = new MainApp;
    root->resize(1280, 720);
    if (arguments.firstFrame)
        QObject::connect(root, &MainApp::firstFramePainted, root, arguments.firstFrame, Qt::SingleShotConnection);
    // The first frame is rendered before the host shows its window: polished, laid out and
    // painted, clipped to one pixel so that no window-sized picture is drawn twice.
    QTimer::singleShot(0, root, [root] {
        if (root->isVisible())
            return;
        QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
        root->render(&pixel, QPoint(), QRegion(0, 0, 1, 1));
    });
    return root;
}
