/*
 * Renders the photo import view in six combinations of state and width and saves a PNG of each, to
 * be looked at; nothing compares the pictures. Every case builds its own step flow and provider,
 * brings the provider into the wanted state by awaited imports, and then creates the view over it.
 * The steps, the provider and the view are made in that order because each is handed the one
 * before, directly or through the flow. The pictures land in a screenshots folder below the build
 * directory.
 */
#include "camera/camera_test_support.h"
#include "qorb_camera/src/provider/photo_import_provider.h"
#include "qorb_camera/src/repository/photo_import_normalizer.h"
#include "qorb_camera/src/view/media_viewport.h"
#include "qorb_camera/src/view/photo_import_view.h"
#include "ui/theme/app_theme.h"
#include "wait_task.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace qorb::camera;

namespace {

// Renders the photo import screen, empty, ready to confirm and failed, wide and compact.
TEST(Screenshots, PhotoImport)
{
    AppTheme::install(*qApp);
    const QString folder = QStringLiteral(QORB_BINARY_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    QTemporaryDir dir;
    QImage picture(900, 600, QImage::Format_RGB32);
    picture.fill(QColor(0x6a, 0x8c, 0xaf));
    const QString photo = camera_test::writeFile(dir.filePath(QStringLiteral("ready.jpg")),
                                                 camera_test::encoded(picture, "jpeg"));
    const struct {
        const char *state;
        int width;
    } cases[] = {{"empty", 1280}, {"ready", 1280}, {"failed", 1280}, {"empty", 420}, {"ready", 420}, {"failed", 420}};
    // A failed expectation here does not end the loop, so the remaining pictures are still
    // written.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state);
        auto steps = std::make_shared<QList<PhotoStep>>(QList<PhotoStep>{
            {.id = 1, .title = QStringLiteral("Front of the cover"),
             .description = QStringLiteral("Lay the cover flat and photograph it from above."),
             .overlay = QStringLiteral("assets/placeholder.png")},
            {.id = 2, .title = QStringLiteral("Label")}});
        auto flow = std::make_shared<PhotoStepFlowController>(
            steps, [](QString, int, qint64, bool) { return camera_test::hostAnswer(false); }, [] { return camera_test::hostAnswer(false); });
        auto provider = std::make_shared<PhotoImportProvider>(
            flow, std::make_shared<PhotoImportNormalizer>(DefaultImportResourcePolicy, dir.path()));
        const QString state = QString::fromLatin1(c.state);
        // Both "ready" and "failed" start from a successful import. QFile::copy does not
        // overwrite, so the copy's name carries state and width, as in copy-ready-420.jpg.
        if (state != QLatin1String("empty")) {
            const QString copy = dir.filePath(QStringLiteral("copy-%1-%2.jpg").arg(state).arg(c.width));
            QFile::copy(photo, copy);
            waitTask(provider->importSource([copy](auto) { return camera_test::yieldAfter(copy, {}); }));
        }
        // The second import fails on top of the first. The wait for a preview below holds for this
        // state too, so the earlier photo has to survive the failure.
        if (state == QLatin1String("failed"))
            waitTask(provider->importSource([](auto) { return camera_test::failWith(ImportFailure::resourceLimit); }));
        PhotoImportView view(provider, ImportPresentation{});
        view.resize(c.width, 720);
        view.show();
        if (state != QLatin1String("empty")) {
            // The preview is decoded off the UI thread.
            auto *viewport = view.findChild<MediaViewport *>();
            EXPECT_TRUE(waitUntil([&] { return viewport && !viewport->preview()->image().isNull(); }));
        }
        QTest::qWait(30);
        // State and width class together keep the six names apart: "failed" at 420 becomes
        // photo_import_failed_compact.png.
        const QString name = QStringLiteral("%1/photo_import_%2_%3.png")
                                 .arg(folder, state, c.width >= 600 ? QStringLiteral("wide") : QStringLiteral("compact"));
        EXPECT_TRUE(view.grab().save(name)) << name.toStdString();
    }
}

} // namespace
