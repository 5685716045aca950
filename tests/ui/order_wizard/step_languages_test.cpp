/*
 * Checks that widgets already on screen change their words when the language changes, without
 * being rebuilt by the test. A file step and a photo step are fed with hand-made data, then the
 * process-wide translation layer is switched through five locales whose maps come from the demo
 * backend's data file. After each switch the texts, screen reader names and announcements are
 * compared with that same file. Since the layer is shared by the whole process, it is put back at
 * the end.
 */
#include "camera/camera_test_support.h"
#include "ui/screen_shot.h"
#include "wait_task.h"

#include "i18n/supported_locales.h"
#include "platform/json.h"
#include "platform/translations.h"
#include "qorb_camera/src/provider/photo_import_provider.h"
#include "qorb_camera/src/repository/photo_import_normalizer.h"
#include "qorb_camera/src/view/live_region.h"
#include "qorb_camera/src/view/photo_import_view.h"
#include "ui/pages/order_wizard/capture/process_file_slots.h"
#include "ui/theme/app_theme.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace qorb::camera;

namespace {

// Reads and parses the file on each call. If it cannot be opened, the result is an empty object.
Json demoMaps()
{
    QFile demo(QStringLiteral(QORB_DEVSERVER_DATA));
    if (!demo.open(QIODevice::ReadOnly))
        return Json::object();
    return Json::parse(demo.readAll().toStdString())["translations"];
}

// The demo backend's map of a locale, as the program loads it.
QCoro::Task<Json> demoMap(QString, QLocale locale)
{
    // The maps are keyed by names such as de_DE, which is the form QLocale::name() returns. The
    // first argument is not needed, as the data comes from a local file.
    co_return demoMaps()[locale.name().toStdString()];
}

// With the file step and the photo step open, choosing another language changes what
// both show to the words of that language's map.
TEST(StepLanguages, FileAndPhotoStepsFollowALanguageChange)
{
    AppTheme::install(*qApp);
    auto &layer = qorb::Translations::instance();
    layer.configure(qorb::supportedLocales(), qorb::fallbackLocale(), {}, demoMap);
    layer.setInitialLocale(qorb::fallbackLocale());
    // Starts from an empty table, so the words checked in the loop can only come from the maps
    // loaded there.
    layer.setTableForTesting(Json::object());
    // Resets the shared layer in a destructor, because a failed ASSERT leaves the test early. It
    // is declared before the widgets and so runs after they are gone.
    struct Restore {
        ~Restore()
        {
            qorb::Translations::instance().configure({}, qorb::fallbackLocale(), {}, {});
            qorb::Translations::instance().setTableForTesting(Json::object());
        }
    } restore;

    // The file step: an optional slot with a file chosen and not yet sent.
    OrderProcessFileUploadManager::SnapshotValue snapshot;
    // The view is given the addresses of these observables, so they are declared before it and
    // outlive it.
    qorb::Observable<OrderProcessFileUploadManager::SlotStatuses> statuses;
    qorb::Observable<std::optional<OrderProcessFileUploadLoadFailure>> failure;
    qorb::Observable<QMap<qint64, LocalUploadSelection>> selections;
    // Keyed by slot id: the 7 must match the slot below, as a chosen file is what makes that slot
    // offer its upload button.
    selections.set({{7, {QStringLiteral("scan.pdf"), QStringLiteral("/picked/scan.pdf")}}});
    ExecutionSlot slot;
    slot.id = 7;
    slot.sequence = 1;
    // Makes the slot show the word "Optional", one of the two texts checked in this step.
    slot.required = false;
    slot.allowedExtensions = {QStringLiteral("pdf")};
    ExecutionStep step;
    step.id = 1;
    step.sequence = 1;
    step.title = QStringLiteral("Scans");
    step.executionSlots = {slot};
    step.forProcessType = QStringLiteral("direct_upload");
    snapshot.set(ExecutionSnapshot{ExecutionState::active, {step}});
    OrderProcessFileUploadSlots::Fields fields;
    fields.uploads = {&snapshot, &statuses, &failure, &selections};
    // The buttons are not pressed in this test; the callbacks merely have to exist, and this one
    // answers like a cancelled pick.
    fields.onSelectFile = [](ExecutionSlot, QStringList) -> QCoro::Task<bool> { co_return false; };
    fields.onSubmit = [](ExecutionSlot) -> QCoro::Task<void> { co_return; };
    OrderProcessFileUploadSlots files(std::move(fields));
    files.resize(900, 500);
    files.show();

    // The photo step: the import screen of two photos, none chosen yet.
    QTemporaryDir dir;
    // Two steps, none done, give the "Step 1 of 2" expected below.
    auto steps = std::make_shared<QList<PhotoStep>>(
        QList<PhotoStep>{{.id = 1, .title = QStringLiteral("Front")}, {.id = 2, .title = QStringLiteral("Label")}});
    auto flow = std::make_shared<PhotoStepFlowController>(
        steps, [](QString, int, qint64, bool) { return camera_test::hostAnswer(false); },
        [] { return camera_test::hostAnswer(false); });
    // The normalizer gets the temporary folder, which is declared earlier and therefore removed
    // only after the provider has been released.
    auto provider = std::make_shared<PhotoImportProvider>(
        flow, std::make_shared<PhotoImportNormalizer>(DefaultImportResourcePolicy, dir.path()));
    PhotoImportView photos(provider, ImportPresentation{});
    photos.resize(1280, 720);
    photos.show();

    const Json maps = demoMaps();
    // Every round differs from the one before, so each is a real change of language. English comes
    // last, which shows that the way back works too.
    for (const char *locale : {"de_DE", "es_ES", "fr_FR", "it_IT", "en_US"}) {
        SCOPED_TRACE(locale);
        // Loading a map is asynchronous; the texts may be read only once the switch has finished.
        qorb::test::waitTask(layer.setLocale(QLocale(QString::fromLatin1(locale))));
        const Json &map = maps[locale];
        // The maps use the English text itself as the key, so the same literal serves for all
        // locales.
        const auto word = [&](const char *key) { return qorb::json::toQString(map[key].get<std::string>()); };

        QPushButton *upload = files.findChild<QPushButton *>(OrderProcessFileUploadSlots::uploadFileActionKey(7));
        ASSERT_TRUE(upload);
        EXPECT_EQ(upload->text(), word("Upload file"));
        // The label has no key to find it by, so all texts are gathered and, on failure, printed
        // to show what was there instead.
        QStringList labels;
        for (const QLabel *label : files.findChildren<QLabel *>())
            labels << label->text();
        EXPECT_TRUE(labels.contains(word("Optional"))) << labels.join(QStringLiteral(" | ")).toStdString();

        auto *select = photos.findChild<QPushButton *>(QStringLiteral("photo-import-select"));
        auto *confirm = photos.findChild<QPushButton *>(QStringLiteral("photo-import-confirm"));
        auto *status = photos.findChild<LiveRegion *>(QStringLiteral("photo-import-status"));
        auto *progress = photos.findChild<LiveRegion *>(QStringLiteral("photo-import-step"));
        ASSERT_TRUE(select && confirm && status && progress);
        EXPECT_EQ(select->text(), word("Select photo"));
        // The accessible name is set apart from the text and could stay in the old language
        // unnoticed.
        EXPECT_EQ(select->accessibleName(), word("Select photo"));
        EXPECT_EQ(confirm->text(), word("Confirm photo"));
        EXPECT_EQ(status->announcement(), word("Select a photo to continue."));
        // The placeholders are filled in after the lookup, since their place in the sentence
        // depends on the language: in English this gives "Step 1 of 2".
        EXPECT_EQ(progress->announcement(),
                  word("Step {current} of {total}").replace(QStringLiteral("{current}"), QStringLiteral("1"))
                      .replace(QStringLiteral("{total}"), QStringLiteral("2")));

        // One picture for each locale, such as file_step_de_DE, to look through for cut-off words.
        saveScreenShot(&files, QStringLiteral("file_step_%1").arg(QLatin1String(locale)));
        saveScreenShot(&photos, QStringLiteral("photo_step_%1").arg(QLatin1String(locale)));
    }
}

} // namespace
