/*
 * Drives the camera component through its widgets and its import provider, with the fixture
 * playing the host. A photo picked or dropped becomes a pending import, confirming it calls the
 * fixture's callback, and the host's answer decides whether the step advances. The tests then
 * compare what was recorded with the files on disk, the labels and the current step. Imports run
 * asynchronously, so a test must wait for the provider to be idle, or for the returned task,
 * before it looks at results.
 */
#include "camera_test_support.h"
#include "platform/file_picker.h"
#include "qorb_camera/src/provider/photo_import_provider.h"
#include "qorb_camera/src/repository/photo_import_normalizer.h"
#include "qorb_camera/src/view/photo_import_view.h"
#include "qorb_camera/src/view/qorb_camera.h"
#include "wait_task.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

#include <sys/stat.h>

using namespace qorb::camera;
using namespace camera_test;
using namespace std::chrono_literals;

namespace {

// Above 4,294,967,295: cut to 32 bits it would become 705,032,706, so a narrowed id shows up in
// the delivery check.
constexpr qint64 kWideId = 5'000'000'002;

// Titles carry the id, not the position: ids {4, 3} give "Photo 4" and "Photo 3". Another prefix
// changes the titles while the ids stay the same.
QList<PhotoStep> steps(std::initializer_list<qint64> ids, const QString &prefix = QStringLiteral("Photo"))
{
    QList<PhotoStep> list;
    for (qint64 id : ids)
        list.append(PhotoStep{.id = id, .title = prefix + QStringLiteral(" %1").arg(id)});
    return list;
}

// The component with a host that records what it is given.
class QorbCameraTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    struct Delivery {
        QString file;
        int index;
        qint64 id;
    };
    std::vector<Delivery> delivered;
    int completions = 0;
    // Read when the callback runs, not when the options are built, so a test can change this and
    // hostDelay on a live camera.
    bool refuse = false;
    std::chrono::milliseconds hostDelay{0};
    // Declared last so that it is destroyed first: its callbacks capture the fixture and write to
    // the members above.
    std::unique_ptr<QorbCamera> camera;

    void SetUp() override
    {
        PhotoImportNormalizer::setWorkerPath(workerPath());
        // Media ids are 64-bit: the second one does not fit 32 bits.
        camera = std::make_unique<QorbCamera>(options(steps({1, kWideId, 3, 4})));
        camera->resize(1280, 720);
        camera->show();
    }
    // The worker path is a static setting that would outlast this fixture, so it is cleared here.
    // It must not touch the camera, which a test may already have reset.
    void TearDown() override { PhotoImportNormalizer::setWorkerPath({}); }

    QorbCameraOptions options(QList<PhotoStep> list)
    {
        QorbCameraOptions o;
        o.steps = std::move(list);
        // The delivery is recorded before the answer is given, so a refused photo counts as
        // delivered too.
        o.onPhotoTaken = [this](QString file, int index, qint64 id, bool) {
            delivered.push_back({file, index, id});
            return hostAnswer(refuse, hostDelay);
        };
        o.onStepsComplete = [this] {
            ++completions;
            return hostAnswer(false);
        };
        return o;
    }
    PhotoImportProvider &provider() { return *camera->importProvider(); }
    template<typename T>
    T *part(const char *name) { return camera->findChild<T *>(QString::fromLatin1(name)); }
    // The short wait first runs the event loop, so that work queued by a click or drop can begin;
    // qWaitFor returns at once if the provider still looks idle. A failed assertion here leaves
    // only this helper, and the calling test goes on.
    void waitIdle()
    {
        QTest::qWait(1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !provider().processing(); }, 20000));
    }
    // The picker override lasts until this helper returns, so it is still in place while the
    // selection runs. The confirm button must be enabled first, as a click on a disabled button
    // does nothing.
    void pickAndConfirm(const QString &source)
    {
        qorb::FilePickerOverride dialog([source](const auto &) { return QStringList{source}; });
        QTest::mouseClick(part<QPushButton>("photo-import-select"), Qt::LeftButton);
        waitIdle();
        ASSERT_TRUE(part<QPushButton>("photo-import-confirm")->isEnabled());
        QTest::mouseClick(part<QPushButton>("photo-import-confirm"), Qt::LeftButton);
        waitIdle();
    }
    // Sends the enter before the drop, as Qt passes a drop to the widget that accepted the drag.
    // Both events point to the local mime data, which stays alive until the import is idle.
    void drop(const QList<QUrl> &urls)
    {
        QWidget *target = part<QWidget>("photo-import-drop-target");
        QMimeData data;
        data.setUrls(urls);
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent dropEvent(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropEvent);
        waitIdle();
    }
    // A hidden label counts as no failure, whatever text it still holds. Visibility also depends
    // on the window, which SetUp shows.
    QString failureText() { return part<QLabel>("photo-import-failure")->isVisible() ? part<QLabel>("photo-import-failure")->text() : QString(); }
};

TEST_F(QorbCameraTest, PickedPngAndDroppedOrientedJpegArriveUprightInTheImportFolder)
{
    const QString png = writeFile(dir.filePath("a.png"), encoded(marked({30, 20}), "png"));
    pickAndConfirm(png);
    // Orientation 6 asks for a quarter turn, so the 80 x 40 pixels must arrive as 40 x 80 with no
    // orientation left to apply.
    const QByteArray oriented = withOrientation(encoded(marked({80, 40}), "jpeg"), 6);
    // The upper-case suffix checks that a photo is not turned away over the case of its name.
    const QString jpeg = writeFile(dir.filePath("b.JPG"), oriented);
    drop({QUrl::fromLocalFile(jpeg)});
    EXPECT_EQ(part<QWidget>("photo-import-status")->accessibleName(), QStringLiteral("Photo ready to confirm."));
    QTest::mouseClick(part<QPushButton>("photo-import-confirm"), Qt::LeftButton);
    waitIdle();

    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0].index, 0);
    EXPECT_EQ(delivered[1].id, kWideId);
    const QString folder = QDir(QDir::tempPath() + QStringLiteral("/qorb_camera_imports")).absolutePath();
    for (const auto &d : delivered)
        EXPECT_EQ(QFileInfo(d.file).absolutePath(), folder);
    // With automatic turning off, the checks below describe the stored pixels and not a view
    // corrected on loading.
    QImageReader raw(delivered[1].file);
    raw.setAutoTransform(false);
    EXPECT_EQ(raw.format(), QByteArray("jpeg"));
    EXPECT_EQ(raw.transformation(), QImageIOHandler::TransformationNone);
    EXPECT_EQ(raw.size(), QSize(40, 80));
    // The import must leave the user's own file unchanged, byte for byte.
    EXPECT_EQ(readFile(jpeg), oriented);
    EXPECT_EQ(part<QWidget>("photo-import-step")->accessibleName(), QStringLiteral("Step 3 of 4"));
    EXPECT_EQ(part<QLabel>("photo-import-title")->text(), QStringLiteral("Photo 3"));
}

TEST_F(QorbCameraTest, BadDropsShowTheirMessage)
{
    const QString a = writeFile(dir.filePath("a.png"), encoded(marked({8, 8}), "png"));
    const QString b = writeFile(dir.filePath("b.png"), encoded(marked({8, 8}), "png"));
    const struct {
        const char *name;
        QList<QUrl> urls;
        const char *message;
    } cases[] = {
        {"two files", {QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)}, "Select a JPEG or PNG photo."},
        {"a folder", {QUrl::fromLocalFile(dir.path())}, "The selected photo is no longer available."},
        {"a web address", {QUrl(QStringLiteral("https://example.com/a.png"))}, "Select a JPEG or PNG photo."},
    };
    // The cases share one camera, so each drop after the first also shows that a failure does not
    // block the next attempt.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        drop(c.urls);
        EXPECT_EQ(failureText(), QString::fromLatin1(c.message));
        EXPECT_EQ(part<QPushButton>("photo-import-select")->text(), QStringLiteral("Try again"));
        EXPECT_EQ(part<QWidget>("photo-import-status")->accessibleName(),
                  QStringLiteral("Photo import failed: ") + QString::fromLatin1(c.message));
    }
    EXPECT_TRUE(delivered.empty());
}

// A pipe is there, but the import takes regular files only: picked or dropped, the user is told
// that it cannot be read as a photo, not that it is gone.
TEST_F(QorbCameraTest, APipeCannotBeReadAsAPhoto)
{
    // The name looks like a JPEG, so a refusal has to come from the kind of file and not from its
    // suffix.
    const QString pipe = dir.filePath(QStringLiteral("stream.jpg"));
    // Nobody opens the pipe for writing, so a plain blocking open for reading would never return
    // and the import would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString message = QStringLiteral("The selected photo could not be read.");
    for (const bool picked : {true, false}) {
        SCOPED_TRACE(picked ? "picked" : "dropped");
        if (picked) {
            qorb::FilePickerOverride dialog([pipe](const auto &) { return QStringList{pipe}; });
            QTest::mouseClick(part<QPushButton>("photo-import-select"), Qt::LeftButton);
            waitIdle();
        } else {
            drop({QUrl::fromLocalFile(pipe)});
        }
        EXPECT_EQ(failureText(), message);
        EXPECT_EQ(part<QWidget>("photo-import-status")->accessibleName(), QStringLiteral("Photo import failed: ") + message);
        EXPECT_TRUE(delivered.empty());
    }
}

TEST_F(QorbCameraTest, RefusedPhotoLeavesTheSameStep)
{
    refuse = true;
    pickAndConfirm(writeFile(dir.filePath("a.png"), encoded(marked({8, 8}), "png")));
    ASSERT_EQ(delivered.size(), 1u);
    // The imported copy must be gone after a refusal. The step stays at 0 without a failure
    // message, and the button keeps its first wording instead of "Try again".
    EXPECT_FALSE(QFileInfo::exists(delivered[0].file));
    EXPECT_EQ(provider().currentStepIndex(), 0);
    EXPECT_EQ(failureText(), QString());
    EXPECT_FALSE(part<QPushButton>("photo-import-confirm")->isEnabled());
    EXPECT_EQ(part<QPushButton>("photo-import-select")->text(), QStringLiteral("Select photo"));
}

TEST_F(QorbCameraTest, RebuildWithSameIdsKeepsTheStepAndOtherIdsStartAgain)
{
    const QString png = writeFile(dir.filePath("a.png"), encoded(marked({8, 8}), "png"));
    pickAndConfirm(png);
    pickAndConfirm(png);
    // Two confirmations have moved the flow to index 2. The same ids in the same order keep that
    // position, while the new title must appear.
    camera->updateOptions(options(steps({1, kWideId, 3, 4}, QStringLiteral("Renamed"))));
    EXPECT_EQ(provider().currentStepIndex(), 2);
    EXPECT_EQ(part<QLabel>("photo-import-title")->text(), QStringLiteral("Renamed 3"));

    // A pending photo of the old flow is deleted; its late confirmation reaches nobody.
    qorb::FilePickerOverride dialog([png](const auto &) { return QStringList{png}; });
    waitTask(provider().select());
    const QString pending = *provider().pendingPhoto();
    // Taken before the rebuild, because provider() asks the camera afresh on each call and the
    // late confirmation below has to go to the old flow.
    auto old = camera->importProvider();
    camera->updateOptions(options(steps({4, 3, 2, 1})));
    EXPECT_FALSE(QFileInfo::exists(pending));
    EXPECT_EQ(provider().currentStepIndex(), 0);
    EXPECT_EQ(part<QLabel>("photo-import-title")->text(), QStringLiteral("Photo 4"));
    waitTask(old->confirm());
    // Still the two deliveries from the start of the test.
    EXPECT_EQ(delivered.size(), 2u);
}

TEST_F(QorbCameraTest, RemovalWhileTheHostTakesThePhotoSkipsCompletion)
{
    // With a single step this confirmation is also the last, so completion would normally follow
    // it.
    camera->updateOptions(options(steps({7})));
    hostDelay = 50ms;
    qorb::FilePickerOverride dialog([&](const auto &) {
        return QStringList{writeFile(dir.filePath("a.png"), encoded(marked({8, 8}), "png"))};
    });
    waitTask(provider().select());
    auto running = provider().confirm();
    // The host's answer is still 50 ms away when the camera goes. From here provider() and part()
    // must not be called, as both dereference the camera.
    camera.reset();
    waitTask(std::move(running));
    EXPECT_EQ(delivered.size(), 1u);
    EXPECT_EQ(completions, 0);
}

TEST_F(QorbCameraTest, CameraReleaseHappensOnceAndLifecycleKeepsTheImport)
{
    waitTask(camera->disposeCameraOwner());
    // The second call must finish as well, without releasing again.
    waitTask(camera->disposeCameraOwner());
    EXPECT_EQ(camera->cameraReleaseCount(), 1);
    qorb::FilePickerOverride dialog([&](const auto &) {
        return QStringList{writeFile(dir.filePath("a.png"), encoded(marked({8, 8}), "png"))};
    });
    // Selecting still works after the camera is released, and the pending photo must survive the
    // pause and resume below.
    waitTask(provider().select());
    camera->didChangeAppLifecycleState(QorbCamera::AppLifecycleState::paused);
    EXPECT_FALSE(camera->appActive());
    camera->didChangeAppLifecycleState(QorbCamera::AppLifecycleState::resumed);
    EXPECT_TRUE(camera->appActive());
    EXPECT_TRUE(provider().pendingPhoto().has_value());
    EXPECT_EQ(provider().currentStepIndex(), 0);
}

} // namespace
