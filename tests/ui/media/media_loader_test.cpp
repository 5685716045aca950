/*
 * Checks that the library behind video, PDF and Lottie playback is brought in on demand, and what
 * the widgets do when it can't be. One test looks at the process's memory map before and after
 * building an animation view, one drives the factory directly with good and damaged data, and one
 * points the loader at a temporary folder without a usable library. The loader's state belongs to
 * the whole process, so the memory map test skips once the library is mapped, and the folder
 * override is reset after each test.
 */
#include "ui/media/media_loader.h"

#include "app_test_env.h"
#include "fake_http_server.h"
#include "log_capture.h"
#include "wait_until.h"

#include "ui/pages/order_wizard/capture/capture_guide_screens.h"
#include "ui/widgets/lottie_view.h"
#include "ui/widgets/video_player_widget.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

namespace {

using qorb::media::PdfPages;

// A failed open is recorded without stopping the test, because a fatal assertion can't be used in
// a function that returns a value; the caller then gets an empty array.
QByteArray sourceFile(const QString &path)
{
    QFile file(QStringLiteral(QORB_SOURCE_DIR "/") + path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

QByteArray guidePdf()
{
    return sourceFile(QStringLiteral("devserver/assets/guides/photo_guide.pdf"));
}

// Linux lists the files mapped into the process here, so part of a file name is enough:
// "libQt6Pdf" also matches a name with a version suffix. An unreadable list answers false too.
bool mapped(const char *library)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

class MediaLoaderTest : public ::testing::Test {
protected:
    // Runs even after a fatal assertion, so a temporary folder set by one test isn't left for the
    // next.
    void TearDown() override { qorb::media::setModuleFolderForTests(QString()); }
};

TEST_F(MediaLoaderTest, TheMediaLibrariesStayOutUntilAScreenAsksForThem)
{
    if (mapped("libqorb_media.so"))
        GTEST_SKIP() << "an earlier test in this process loaded the module";
    for (const char *library : {"libQt6Multimedia", "libQt6Pdf", "librlottie"})
        EXPECT_FALSE(mapped(library)) << library;
    // Building this view is the only step between the two rounds of checks, so it accounts for the
    // mapping. The video and PDF libraries must come in as well, though only an animation was
    // asked for.
    LottieView view(QStringLiteral(":/assets/lottie/order_done.json"));
    EXPECT_TRUE(view.isLoaded());
    for (const char *library : {"libqorb_media.so", "libQt6Multimedia", "libQt6Pdf", "librlottie"})
        EXPECT_TRUE(mapped(library)) << library;
}

TEST_F(MediaLoaderTest, TheModuleAnimatesAndReadsDocuments)
{
    const qorb::media::MediaFactory *media = qorb::media::factory();
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(qorb::media::factory(), media) << "loaded once";

    const QByteArray json = sourceFile(QStringLiteral("assets/lottie/checkmark_success.json"));
    const auto animation = media->loadLottie(json, QStringLiteral("checkmark"), QString());
    ASSERT_NE(animation, nullptr);
    EXPECT_GT(animation->frameCount(), 10);
    EXPECT_FALSE(animation->size().isEmpty());
    // Unfinished JSON must give null, not an animation without frames.
    EXPECT_EQ(media->loadLottie("{\"v\": ", QStringLiteral("broken"), QString()), nullptr);

    const QByteArray pdf = guidePdf();
    // The cut keeps the first third of the bytes, so 9000 would become 3000, and loses the end of
    // the file, where a PDF keeps its trailer. The page count is compared only for the ready case.
    const struct {
        const char *what;
        QByteArray bytes;
        PdfPages::Status status;
        int pages;
    } cases[] = {
        {"our guide", pdf, PdfPages::Status::ready, 2},
        {"cut short", pdf.left(pdf.size() / 3), PdfPages::Status::failed, 0},
        {"only a header", "%PDF-1.7\nnothing follows", PdfPages::Status::failed, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Declared inside the loop, so the viewer's widget, a child of it, goes at the end of each
        // case.
        QWidget parent;
        PdfPages *pages = media->createPdfPages(c.bytes, &parent);
        ASSERT_NE(pages, nullptr);
        EXPECT_EQ(pages->widget()->parentWidget(), &parent);
        // Starts empty to tell "not called yet" from any status. The fatal assertion on the wait
        // guards the dereference after it.
        std::optional<PdfPages::Status> settled;
        pages->onSettled([&](PdfPages::Status status) { settled = status; });
        ASSERT_TRUE(waitUntil([&] { return settled.has_value(); }, 5000));
        EXPECT_EQ(*settled, c.status);
        EXPECT_EQ(pages->status(), c.status);
        if (c.status == PdfPages::Status::ready) {
            EXPECT_EQ(pages->pageCount(), c.pages);
            EXPECT_FALSE(pages->renderPage(0, QSize(100, 140)).isNull());
            pages->setZoom(2.0);
            EXPECT_DOUBLE_EQ(pages->zoom(), 2.0);
        }
    }

    // QPointer turns null when its object is destroyed, which makes the ownership visible after
    // the delete.
    QPointer<QObject> parent = new QObject;
    QPointer<qorb::media::VideoSource> source = media->createVideoSource(parent);
    ASSERT_FALSE(source.isNull());
    EXPECT_FALSE(source->isPlaying());
    delete parent;
    EXPECT_TRUE(source.isNull()) << "the source goes with its parent";
}

TEST_F(MediaLoaderTest, WithoutTheModuleEveryScreenTakesItsFailurePath)
{
    FakeHttpServer server;
    const std::string pdf = guidePdf().toStdString();
    // The download itself has to succeed, so that the document view fails for want of a viewer and
    // not over the network.
    server.on("GET", "/guide.pdf", [pdf](const httplib::Request &, httplib::Response &res) {
        res.set_content(pdf, "application/pdf");
    });
    AppTestEnv env(server.baseUrl());
    const struct {
        const char *what;
        QByteArray moduleFile; // written as libqorb_media.so when not empty
        const char *warning;
    } cases[] = {
        {"no module in the folder", {}, "Media module not found"},
        {"a file that is no library", "not a library", "Media module not loaded"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        if (!c.moduleFile.isEmpty()) {
            // The file closes at the end of this block, so its bytes are written out before a
            // widget makes the loader look for it.
            QFile file(folder.filePath(QStringLiteral("libqorb_media.so")));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.moduleFile);
        }
        qorb::media::setModuleFolderForTests(folder.path());
        LogCapture log;

        VideoPlayerWidget video(server.baseUrl() + "/loop.webm");
        video.resize(640, 360);
        video.show();
        // Checked without waiting: the failure has to be known as soon as the widget is shown.
        EXPECT_EQ(video.state(), VideoPlayerWidget::State::failed);
        EXPECT_EQ(video.player(), nullptr);
        auto *notice = video.findChild<QLabel *>(QStringLiteral("videoNoticeText"));
        ASSERT_NE(notice, nullptr);
        EXPECT_TRUE(notice->isVisible());

        LottieView animation(QStringLiteral(":/assets/lottie/order_done.json"));
        EXPECT_FALSE(animation.isLoaded());
        EXPECT_EQ(animation.frameCount(), 0);
        animation.play();
        EXPECT_FALSE(animation.isPlaying());
        EXPECT_TRUE(animation.renderFrame(0, QSize(10, 10)).isNull());
        animation.resize(50, 50);
        EXPECT_FALSE(animation.grab().isNull());

        GuideDocumentView document(QStringLiteral("T Instructions"), server.baseUrl() + "/guide.pdf");
        document.show();
        // Unlike the video, the document begins in the loading state, so its failure has to be
        // waited for.
        ASSERT_TRUE(waitUntil([&] { return document.state() != GuideDocumentView::State::loading; }, 10000));
        EXPECT_EQ(document.state(), GuideDocumentView::State::failed);
        EXPECT_EQ(document.failure(), QStringLiteral("no PDF viewer"));
        EXPECT_EQ(document.document(), nullptr);
        auto *message = document.findChild<QLabel *>(QStringLiteral("guide-document-message"));
        ASSERT_NE(message, nullptr);
        EXPECT_TRUE(message->isVisible());

        // Each matching line adds 1. Three widgets need the module in each case, yet the total
        // must be 1, not 3.
        int warnings = 0;
        for (const QString &line : log.lines())
            warnings += line.contains(QLatin1String(c.warning));
        EXPECT_EQ(warnings, 1) << log.lines().join('\n').toStdString();
    }
}

} // namespace
