/*
 * Checks what the import screen shows and how it arranges itself. ImportLayout is tested as a
 * plain calculation from a size, and MediaViewport with real JPEG files, since its preview arrives
 * later from another thread. The screen tests build a PhotoImportView over a real provider, change
 * the provider's state through import sources, and then read the widgets, found by object name.
 * Waiting runs the event loop, which the decoded previews and layout changes depend on.
 */
#include "camera_test_support.h"
#include "qorb_camera/src/provider/photo_import_provider.h"
#include "qorb_camera/src/repository/photo_import_normalizer.h"
#include "qorb_camera/src/view/desktop_drop_target.h"
#include "qorb_camera/src/view/import_layout.h"
#include "qorb_camera/src/view/media_viewport.h"
#include "qorb_camera/src/view/photo_import_view.h"
#include "wait_task.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace qorb::camera;
using namespace camera_test;
using namespace std::chrono_literals;

namespace {

TEST(ImportLayout, ClassMarginStackingAndBandHeight)
{
    // The sizes sit on the borders between classes: 599 is compact and 600 medium. Compact stacks
    // at the heights tried here, and wider classes stack when the height is low: 519 does, 520
    // does not. The band heights fit three quarters of the width kept within 160 to 360, so 400
    // gives 300, while 100 would give 75 and is raised to 160.
    const struct {
        QSize size;
        const char *className;
        int margin;
        bool stacked;
        int bandHeight;
    } cases[] = {
        {{100, 720}, "compact", 12, true, 160},
        {{400, 720}, "compact", 12, true, 300},
        {{599, 720}, "compact", 12, true, 360},
        {{600, 519}, "medium", 20, true, 360},
        {{600, 520}, "medium", 20, false, 360},
        {{840, 720}, "expanded", 24, false, 360},
        {{1280, 720}, "large", 32, false, 360},
        {{1600, 400}, "extra-large", 40, true, 360},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height());
        const ImportLayout l = ImportLayout::fromConstraints(c.size);
        // Converted to a string so that the text is compared with the expected name.
        EXPECT_EQ(l.className.toStdString(), c.className);
        EXPECT_EQ(l.margin, c.margin);
        EXPECT_EQ(l.stacked, c.stacked);
        EXPECT_EQ(l.bandHeight, c.bandHeight);
    }
}

// The preview is decoded off the UI thread at the viewport's size: a photo replaced while
// its preview is decoded never ends up shown, a resize decodes again, no photo clears it.
TEST(MediaViewport, PreviewFollowsTheLatestPhotoAtTheShownSize)
{
    QTemporaryDir dir;
    const auto photo = [&](const char *name, QSize size, QColor colour) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        return writeFile(dir.filePath(QString::fromLatin1(name)), encoded(image, "jpeg"));
    };
    const QString wide = photo("wide.jpg", {1600, 1200}, Qt::red);
    const QString tall = photo("tall.jpg", {1200, 1600}, Qt::blue);
    const QString other = photo("other.jpg", {1200, 1600}, Qt::green);
    const auto shownColour = [](const QImage &image) { return image.pixelColor(image.rect().center()); };
    // JPEG does not keep colours exactly, so each channel may differ by up to 39.
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40
               && std::abs(a.blue() - b.blue()) < 40;
    };

    MediaViewport viewport;
    viewport.resize(400, 300);
    viewport.show();
    const FittedImage *preview = viewport.preview();
    viewport.setPhoto(wide);
    ASSERT_TRUE(waitUntil([&] { return !preview->image().isNull(); }));
    // 1600 x 1200 has the same 4:3 shape as the viewport and fills it completely.
    EXPECT_EQ(preview->image().size(), QSize(400, 300));
    EXPECT_TRUE(near(shownColour(preview->image()), Qt::red));

    viewport.setPhoto(tall);
    // A decode that ends before it is awaited shows the new photo at once; never the earlier one.
    EXPECT_TRUE(preview->image().isNull() || !near(shownColour(preview->image()), Qt::red))
        << "the earlier photo is not shown over the new one";
    // Replaced without waiting, so the decode of the tall photo may still be running. Both photos
    // have the same size, and just the colour tells them apart: blue here would mean that the late
    // result was shown.
    viewport.setPhoto(other);
    ASSERT_TRUE(waitUntil([&] { return !preview->image().isNull(); }));
    EXPECT_TRUE(near(shownColour(preview->image()), Qt::green)) << "the replaced photo's preview is dropped";
    // The height limits the portrait photo: 1200 x 1600 scaled to 300 high is 225 wide.
    EXPECT_EQ(preview->image().size(), QSize(225, 300));

    viewport.resize(800, 600);
    // Waits for the new size, because an image is already present and a check for non-null would
    // pass at once. At 600 high the width becomes 450.
    ASSERT_TRUE(waitUntil([&] { return preview->image().size() == QSize(450, 600); }));
    EXPECT_TRUE(near(shownColour(preview->image()), Qt::green));

    viewport.setPhoto(std::nullopt);
    EXPECT_TRUE(preview->image().isNull());
    // Gives a decode still under way time to arrive; it must not bring the removed photo back.
    QTest::qWait(50);
    EXPECT_TRUE(preview->image().isNull());
}

// An import screen over a provider of two steps.
class PhotoImportViewTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::shared_ptr<PhotoImportProvider> provider;
    // Declared last, so the view is destroyed before the provider it shows and before the folder
    // with the photos.
    std::unique_ptr<PhotoImportView> view;

    void SetUp() override
    {
        auto steps = std::make_shared<QList<PhotoStep>>(QList<PhotoStep>{
            {.id = 1, .title = QStringLiteral("Front of the cover"),
             .description = QStringLiteral("Lay the cover flat and photograph it from above."),
             .overlay = QStringLiteral("assets/placeholder.png")},
            {.id = 2, .title = QStringLiteral("Label")}});
        auto flow = std::make_shared<PhotoStepFlowController>(
            steps, [](QString, int, qint64, bool) { return hostAnswer(false); }, [] { return hostAnswer(false); });
        provider = std::make_shared<PhotoImportProvider>(
            flow, std::make_shared<PhotoImportNormalizer>(DefaultImportResourcePolicy, dir.path(), workerPath()));
        view = std::make_unique<PhotoImportView>(provider, ImportPresentation{});
    }
    void show(QSize size)
    {
        view->resize(size);
        view->show();
        // Lets the event loop handle the show and resize events, so that the widgets have their
        // final geometry when they are read.
        QTest::qWait(1);
    }
    // Finds a descendant by type and object name, or gives null. Look a part up again after a
    // resize, because a change of layout class replaces widgets and an old pointer may dangle.
    template<typename T>
    T *part(const char *name) { return view->findChild<T *>(QString::fromLatin1(name)); }
    QString photo()
    {
        // Counts on over all calls, so a new photo does not overwrite one that is still pending.
        static int count = 0;
        return writeFile(dir.filePath(QStringLiteral("p%1.jpg").arg(++count)),
                         encoded(QImage(QSize(400, 300), QImage::Format_RGB32), "jpeg"));
    }
    // Brings the screen into a named state. "empty" leaves it as built, "failed" first imports a
    // photo and then fails a second import over it, and another name stops at the ready photo.
    void arrange(const char *state)
    {
        if (QByteArray(state) == "empty")
            return;
        const QString file = writeFile(dir.filePath(QStringLiteral("ready.jpg")), [] {
            QImage image(800, 600, QImage::Format_RGB32);
            image.fill(QColor(0x6a, 0x8c, 0xaf));
            return encoded(image, "jpeg");
        }());
        waitTask(provider->importSource([file](auto) { return yieldAfter(file, 200ms); }));
        if (QByteArray(state) == "failed")
            waitTask(provider->importSource([](auto) { return failWith(ImportFailure::resourceLimit); }));
    }
};

TEST_F(PhotoImportViewTest, ProcessingDisablesButtonsRefusesDropsAndAnnouncesIt)
{
    show({1280, 720});
    EXPECT_EQ(part<QWidget>("photo-import-status")->accessibleName(), QStringLiteral("Select a photo to continue."));
    EXPECT_FALSE(part<QPushButton>("photo-import-confirm")->isEnabled());
    EXPECT_EQ(part<QWidget>("photo-import-step")->accessibleName(), QStringLiteral("Step 1 of 2"));

    // The import starts at the call, so the processing state can be read without running the event
    // loop. The source takes 200 ms, which keeps the run open during the checks that follow.
    auto running = provider->importSource([this](auto) { return yieldAfter(photo(), 200ms); });
    EXPECT_EQ(part<QWidget>("photo-import-status")->accessibleName(), QStringLiteral("Processing photo"));
    EXPECT_FALSE(part<QPushButton>("photo-import-select")->isEnabled());
    EXPECT_FALSE(part<QPushButton>("photo-import-confirm")->isEnabled());
    auto *target = part<DesktopDropTarget>("photo-import-drop-target");
    QMimeData data;
    // The dragged file is a valid photo, so the refusal below comes from the running import and
    // not from the data. The event keeps a pointer to data, which has to outlive both times it is
    // sent.
    data.setUrls({QUrl::fromLocalFile(photo())});
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    EXPECT_FALSE(enter.isAccepted());
    EXPECT_FALSE(target->hovering());
    waitTask(std::move(running));

    EXPECT_EQ(part<QWidget>("photo-import-status")->accessibleName(), QStringLiteral("Photo ready to confirm."));
    EXPECT_EQ(part<QPushButton>("photo-import-select")->text(), QStringLiteral("Replace photo"));
    EXPECT_EQ(part<QPushButton>("photo-import-select")->accessibleName(), QStringLiteral("Replace photo"));
    EXPECT_TRUE(part<QPushButton>("photo-import-confirm")->isEnabled());
    // The very same event is taken now that the run has ended, and the announcer gets a text for
    // screen readers.
    QApplication::sendEvent(target, &enter);
    EXPECT_TRUE(target->hovering());
    EXPECT_EQ(target->findChild<QWidget *>(QStringLiteral("photo-import-drop-announcer"))->accessibleName(),
              QStringLiteral("Drop the photo to import."));
}

TEST_F(PhotoImportViewTest, FailureKeepsTheEarlierPhotoConfirmable)
{
    show({1280, 720});
    arrange("failed");
    EXPECT_EQ(part<QLabel>("photo-import-failure")->text(), QStringLiteral("The selected photo exceeds import limits."));
    // After a failure the button offers another try, although a photo is pending and it would
    // otherwise read "Replace photo".
    EXPECT_EQ(part<QPushButton>("photo-import-select")->text(), QStringLiteral("Try again"));
    EXPECT_TRUE(part<QPushButton>("photo-import-confirm")->isEnabled());
    // The viewport still has its child widgets beside the failure message.
    EXPECT_FALSE(part<QWidget>("photo-import-viewport")->findChild<QWidget *>() == nullptr);
}

TEST_F(PhotoImportViewTest, ChangingLayoutClassReplacesTheBand)
{
    show({1280, 720});
    EXPECT_NE(part<QWidget>("photo-import-band-large"), nullptr);
    // One pixel below the medium class, so the layout goes from large straight to compact.
    view->resize(599, 720);
    QTest::qWait(1);
    EXPECT_EQ(part<QWidget>("photo-import-band-large"), nullptr);
    EXPECT_NE(part<QWidget>("photo-import-band-compact"), nullptr);
    // The band is 360 high at this width, and the compact margin of 12 is added above and below,
    // which makes 384.
    EXPECT_EQ(part<QWidget>("photo-import-drop-target")->height(), 360 + 2 * 12);
    QWidget *select = part<QWidget>("photo-import-select");
    QWidget *confirm = part<QWidget>("photo-import-confirm");
    // Compact is stacked: the buttons share a left edge, with select above confirm.
    EXPECT_EQ(select->x(), confirm->x());
    EXPECT_LT(select->y(), confirm->y());
}

} // namespace
