// Guide documents built to take the program's memory or time: each is refused with the
// guide's message, or shown and zoomed as far as it goes, while the window keeps answering,
// memory stays bounded and the view can be left at any moment; the check ends with the
// program that started it. The suite runs again on a screen of device pixel ratio 2 beside
// one of ratio 1, and in part on ones of ratios 4, 1.5 and 1.25 (tests/CMakeLists.txt), where
// a view also moves to the screen of ratio 1.
#include "app_test_env.h"
#include "child_program.h"
#include "event_loop_gap_probe.h"
#include "fake_http_server.h"
#include "pdf_builder.h"
#include "peak_memory.h"
#include "wait_until.h"

#include "ui/media/guide_check_limits.h"
#include "ui/media/media_loader.h"
#include "ui/media/media_module.h"
#include "ui/pages/order_wizard/capture/capture_guide_screens.h"
#include "ui/widgets/step_press_gate.h"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QApplication>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>

#include <unistd.h>
#include <zlib.h>

#include <memory>

namespace {

QByteArray page(int parent, const QByteArray &extra = {})
{
    return "<< /Type /Page /Parent " + QByteArray::number(parent) + " 0 R /MediaBox [0 0 612 792] " + extra + ">>";
}

// `count` pages, each with a line of text.
QByteArray plainPages(int count)
{
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>", {},
                              "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    const QByteArray text = "BT /F1 36 Tf 72 700 Td (Step) Tj ET";
    objects.append("<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text + "\nendstream");
    QByteArray kids;
    for (int i = 0; i < count; ++i) {
        kids += QByteArray::number(objects.size() + 1) + " 0 R ";
        objects.append(page(2, "/Resources << /Font << /F1 3 0 R >> >> /Contents 4 0 R "));
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(count) + " >>";
    return pdf(objects);
}

// A page tree of `depth` levels of ten shared kids each over one page: 10^depth pages.
QByteArray pageTreeBomb(int depth)
{
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>"};
    for (int level = 0; level < depth; ++level) {
        const int self = 2 + level;
        const QByteArray kid = QByteArray::number(self + 1) + " 0 R ";
        objects.append("<< /Type /Pages /Kids [" + kid.repeated(10) + "] /Count 1" + QByteArray(depth - level, '0') +
                       (level ? " /Parent " + QByteArray::number(self - 1) + " 0 R" : QByteArray()) + " >>");
    }
    objects.append(page(1 + depth));
    return pdf(objects);
}

// One page whose content stream inflates to `mebibytes` MiB of spaces: one flushed deflate
// block repeated, so the file stays near a thousandth of that.
QByteArray compressionBomb(int mebibytes)
{
    const QByteArray chunk(1 << 20, ' ');
    z_stream z{};
    deflateInit(&z, 9);
    QByteArray block(1 << 16, '\0');
    auto deflateChunk = [&](int flush) {
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(chunk.constData()));
        z.avail_in = uInt(chunk.size());
        z.next_out = reinterpret_cast<Bytef *>(block.data());
        z.avail_out = uInt(block.size());
        deflate(&z, flush);
        return block.left(block.size() - qsizetype(z.avail_out));
    };
    const QByteArray first = deflateChunk(Z_FULL_FLUSH); // with the stream's header
    const QByteArray repeated = deflateChunk(Z_FULL_FLUSH);
    QByteArray last = deflateChunk(Z_FINISH);
    deflateEnd(&z);
    // The checksum of the whole inflated content replaces that of three chunks.
    uLong one = adler32(0L, reinterpret_cast<const Bytef *>(chunk.constData()), uInt(chunk.size()));
    uLong all = one;
    for (int i = 1; i < mebibytes; ++i)
        all = adler32_combine(all, one, z_off_t(chunk.size()));
    last.chop(4);
    for (int shift = 24; shift >= 0; shift -= 8)
        last += char((all >> shift) & 0xFF);
    const QByteArray stream = first + repeated.repeated(mebibytes - 2) + last;
    return pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", page(2, "/Contents 4 0 R "),
                "<< /Length " + QByteArray::number(stream.size()) + " /Filter /FlateDecode >>\nstream\n" + stream +
                    "\nendstream"});
}

// `count` pages of `width` × `height` points, each painted black.
QByteArray largePages(int count, int width, int height)
{
    const QByteArray box = QByteArray::number(width) + " " + QByteArray::number(height);
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>", {}, contentStream("0 0 " + box + " re f")};
    QByteArray kids;
    for (int i = 0; i < count; ++i) {
        kids += QByteArray::number(objects.size() + 1) + " 0 R ";
        objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + box + "] /Contents 3 0 R >>");
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(count) + " >>";
    return pdf(objects);
}

// A page shaded by a function of `steps` operations worked out for every pixel drawn: long
// to draw, little to hold.
QByteArray slowShading(int steps)
{
    const QByteArray function = "{ add 2 div " + QByteArray("dup mul sqrt ").repeated(steps) + "}";
    return pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                page(2, "/Resources << /Shading << /S 5 0 R >> >> /Contents 4 0 R "), contentStream("/S sh"),
                "<< /ShadingType 1 /ColorSpace /DeviceGray /Domain [0 1 0 1] /Matrix [612 0 0 792 0 0] "
                "/Function 6 0 R >>",
                contentStream(function, "/FunctionType 4 /Domain [0 1 0 1] /Range [0 1] ")});
}

// A page tree whose root lists itself among its kids.
QByteArray selfListingTree()
{
    return pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>", page(2)});
}

// One page showing two `side` × `side` RGB pictures of one grey, a few bytes once deflated.
QByteArray largePictures(int side)
{
    const QByteArray raw = qCompress(QByteArray(qsizetype(side) * side * 3, char(0x80)), 9).mid(4);
    const QByteArray picture = contentStream(raw, "/Type /XObject /Subtype /Image /Width " + QByteArray::number(side) +
                                                      " /Height " + QByteArray::number(side) +
                                                      " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode ");
    return pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                page(2, "/Resources << /XObject << /I 5 0 R /J 6 0 R >> >> /Contents 4 0 R "),
                contentStream("q 612 0 0 792 0 0 cm /I Do Q q 612 0 0 792 0 0 cm /J Do Q"), picture, picture});
}

// One page of `count` small squares: reading the page is the work, and every tile reads it
// whole.
QByteArray manySquares(int count)
{
    QByteArray content;
    for (int i = 0; i < count; ++i)
        content += QByteArray::number(i % 600) + ' ' + QByteArray::number(i / 600 % 780) + " 1 1 re f\n";
    return pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                page(2, "/Contents 4 0 R "), contentStream(qCompress(content, 9).mid(4), "/Filter /FlateDecode ")});
}

// `count` letter pages, each a board of 6 x 6 squares, the top left one black.
QByteArray boards(int count)
{
    QByteArray content;
    for (int row = 0; row < 6; ++row) {
        for (int column = row % 2; column < 6; column += 2)
            content += QByteArray::number(column * 102) + ' ' + QByteArray::number(792 - (row + 1) * 132) + " 102 132 re f\n";
    }
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>", {}, contentStream(content)};
    QByteArray kids;
    for (int i = 0; i < count; ++i) {
        kids += QByteArray::number(objects.size() + 1) + " 0 R ";
        objects.append(page(2, "/Contents 3 0 R "));
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(count) + " >>";
    return pdf(objects);
}

// The process ids of running check programs, those whose parent is `parent` unless it is 0.
QList<qint64> checkProcesses(qint64 parent)
{
    QList<qint64> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        // comm is cut at 15 characters; field 4 is the parent.
        if (line.contains("(qorb-guide-chec)") && fields.size() > 1 && fields[0] != "Z"
            && (parent == 0 || fields[1].toLongLong() == parent))
            found.append(entry.toLongLong());
    }
    return found;
}

// Running check programs started by this process.
int runningChecks()
{
    return int(checkProcesses(::getpid()).size());
}

class GuideDocumentHostileTest : public ::testing::Test {
protected:
    void serve(const QString &path, const QByteArray &bytes)
    {
        const std::string body = bytes.toStdString();
        server.on("GET", path.toStdString(), [body](const httplib::Request &, httplib::Response &res) {
            res.set_content(body, "application/pdf");
        });
    }

    // A view of `bytes` served at `path`, at a screen's worth of size that any ratio can draw,
    // shown and loaded; the test has failed when it is not ready. In `window` when given.
    std::unique_ptr<GuideDocumentView> readyView(const QString &path, const QByteArray &bytes,
                                                 QWidget *window = nullptr)
    {
        serve(path, bytes);
        auto view = std::make_unique<GuideDocumentView>(QStringLiteral("T Instructions"), server.baseUrl() + path,
                                                        window);
        view->resize(QSize(1240, 680).boundedTo(QSize(5120, 2880) / view->screen()->devicePixelRatio()));
        if (window) {
            window->resize(view->size() + QSize(4, 4));
            window->show();
        }
        view->show();
        const bool settled = waitUntil([&] { return view->state() != GuideDocumentView::State::loading; },
                                       qorb::media::guide_check::kTimeLimitMs + 20'000);
        EXPECT_TRUE(settled);
        EXPECT_EQ(view->state(), GuideDocumentView::State::ready) << view->failure().toStdString();
        return view->state() == GuideDocumentView::State::ready ? std::move(view) : nullptr;
    }

    FakeHttpServer server;
    AppTestEnv env{server.baseUrl()};
};

// The part of the pages' view they are drawn in.
QWidget *drawingArea(qorb::media::PdfPages *pages)
{
    return qobject_cast<QAbstractScrollArea *>(pages->widget())->viewport();
}

// Paints the view and answers whether every tile shown is drawn and none is asked for.
bool drawnWhole(qorb::media::PdfPages *pages)
{
    drawingArea(pages)->repaint();
    const qorb::media::PdfPages::Tiles tiles = pages->tiles();
    return tiles.missing == 0 && tiles.waiting == 0;
}

void saveScreenshot(QWidget &widget, const QString &name)
{
    QDir().mkpath(QStringLiteral(QORB_BINARY_DIR "/screenshots"));
    widget.grab().save(QStringLiteral(QORB_BINARY_DIR "/screenshots/") + name + QStringLiteral(".png"));
}

// Presses "Zoom in" until the zoom stops growing; answers the zoom reached.
double zoomToTheCap(GuideDocumentView &view)
{
    auto *zoomIn = view.findChild<QPushButton *>(QStringLiteral("guide-zoom-in"));
    double before = 0;
    for (int press = 0; press < 20 && view.document()->zoom() != before; ++press) {
        before = view.document()->zoom();
        QTest::mouseClick(zoomIn, Qt::LeftButton);
    }
    return view.document()->zoom();
}

TEST_F(GuideDocumentHostileTest, DocumentsBeyondTheLimitsAreRefusedWhileTheWindowAnswers)
{
    using qorb::media::guide_check::kMaxZoom;
    const struct {
        const char *name;
        QByteArray bytes;
        // Empty: shown, then zoomed in as far as it goes.
        QString failure;
        int pages = 0;
        QSize view{1240, 680};
        // Black pages, or a line of text.
        bool black = true;
    } cases[] = {
        {"a guide of three pages", plainPages(3), {}, 3, {1240, 680}, false},
        {"a guide in a view wider than a 4K screen at twice its ratio", plainPages(1), {}, 1, {2200, 1300}, false},
        {"one page of the format's largest size", largePages(1, 14'400, 14'400), {}, 1},
        {"fifty pages of four widths to one height", largePages(50, 14'400, 3'600), {}, 50},
        {"a page four times taller than wide", largePages(1, 600, 2'400), {}, 1, {2'400, 680}},
        {"a page tree of a billion pages", pageTreeBomb(9), QStringLiteral("check ended abnormally")},
        {"a page that inflates to 512 MiB", compressionBomb(512), QStringLiteral("check ended abnormally")},
        {"ten thousand pages", plainPages(10'000), QStringLiteral("refused pages 10000")},
        {"a shading that takes minutes to draw", slowShading(400), QStringLiteral("check timed out")},
        {"pictures that take more to draw than the bound", largePictures(4'300),
         QStringLiteral("too heavy to render")},
        {"a page five times taller than wide", largePages(1, 600, 3'000), QStringLiteral("refused page shape")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(c.bytes.size(), 2 * 1024 * 1024);
        serve(QStringLiteral("/guide.pdf"), c.bytes);
        const PeakMemory peak;
        GuideDocumentView view(QStringLiteral("T Instructions"), server.baseUrl() + QStringLiteral("/guide.pdf"));
        // The view fills the program's window: at ratio 4 at most 5120 x 2880 device pixels.
        // The wider views stand for that window at lower ratios.
        view.resize(c.view.boundedTo(QSize(5120, 2880) / view.screen()->devicePixelRatio()));
        view.show();
        EventLoopGapProbe gap;
        ASSERT_TRUE(waitUntil([&] { return view.state() != GuideDocumentView::State::loading; },
                              qorb::media::guide_check::kTimeLimitMs + 20'000));
        auto *message = view.findChild<QLabel *>(QStringLiteral("guide-document-message"));
        ASSERT_NE(message, nullptr);
        if (c.failure.isEmpty()) {
            ASSERT_EQ(view.state(), GuideDocumentView::State::ready) << view.failure().toStdString();
            qorb::media::PdfPages *pages = view.document();
            EXPECT_EQ(pages->pageCount(), c.pages);
            EXPECT_FALSE(message->isVisible());
            QWidget *area = drawingArea(pages);
            const qreal ratio = area->devicePixelRatioF();
            const QString ratioName = QString::number(ratio);
            // Fitted, the pages fill the view's width at any width and ratio.
            const QSize fitted = pages->pageSize(0);
            EXPECT_GE(fitted.width(), area->width() * 0.98);
            if (c.pages == 3) {
                ASSERT_TRUE(waitUntil([&] { return drawnWhole(pages); }, 20'000));
                saveScreenshot(view, QStringLiteral("guide_document_ratio_") + ratioName);
                gap.skipOwnWork();
            }
            // Zoom counts from the pages fitted to the view and reaches its largest at any ratio.
            const double zoom = zoomToTheCap(view);
            EXPECT_EQ(zoom, kMaxZoom);
            EXPECT_EQ(pages->maxZoom(), kMaxZoom);
            EXPECT_NEAR(pages->pageSize(0).width(), fitted.width() * zoom, 1.0);
            // Drawn at that zoom: the middle of the view turns from the blank page to its content.
            const QPoint middle(area->width() / 2, area->height() / 2);
            if (c.black) {
                EXPECT_TRUE(waitUntil([&] {
                    const bool black = area->grab().toImage().pixelColor(middle * ratio) == Qt::black;
                    gap.skipOwnWork();
                    return black;
                }, 20'000));
            }
            ASSERT_TRUE(waitUntil([&] { return drawnWhole(pages); }, 30'000));
            if (c.pages == 3) {
                saveScreenshot(view, QStringLiteral("guide_document_ratio_") + ratioName + QStringLiteral("_zoomed"));
                gap.skipOwnWork();
            }
            // What is held is bounded by the tiles shown (256 device pixels square), whatever the
            // page's whole size; once all is drawn nothing is drawn again.
            const qorb::media::PdfPages::Tiles drawn = pages->tiles();
            const int across = int(std::ceil(area->width() * ratio / 256)) + 2;
            const int down = int(std::ceil(area->height() * ratio / 256)) + 2;
            EXPECT_LE(drawn.held, drawn.bound);
            EXPECT_LE(drawn.bound, across * down * 3 / 2 + 16);
            for (int paint = 0; paint < 3; ++paint) {
                area->repaint();
                QCoreApplication::processEvents();
            }
            EXPECT_TRUE(drawnWhole(pages));
            EXPECT_EQ(pages->tiles().rendered, drawn.rendered) << "no tile is drawn again once all is drawn";
        } else {
            EXPECT_EQ(view.state(), GuideDocumentView::State::failed);
            EXPECT_EQ(view.failure(), c.failure);
            EXPECT_EQ(view.document(), nullptr);
            EXPECT_TRUE(message->isVisible());
            EXPECT_EQ(message->text(), QStringLiteral("Unable to load the guide. Please try again later."));
            saveScreenshot(view, QStringLiteral("guide_document_refused"));
            gap.skipOwnWork();
        }
        // Every event is handled within 100 ms on a quiet machine; a loaded one may stall the
        // thread without it working.
        EXPECT_LT(gap.longestBusyMs(), 300);
        EXPECT_LT(gap.longestWallMs(), 3000);
        EXPECT_LT(peak.growth(), 200LL * 1024 * 1024);
        EXPECT_TRUE(waitUntil([] { return runningChecks() == 0; }, 5000));
    }
}

// A page whose every tile takes long to draw: zooms in a burst draw only what the last zoom
// shows, and the view closes at once while a tile is drawn, its document dropped after it.
TEST_F(GuideDocumentHostileTest, HeavyPagesSettleAfterABurstOfZoomsAndCloseWithoutWaiting)
{
    serve(QStringLiteral("/guide.pdf"), manySquares(250'000));
    auto view = std::make_unique<GuideDocumentView>(QStringLiteral("T Instructions"),
                                                    server.baseUrl() + QStringLiteral("/guide.pdf"));
    view->resize(1240, 680);
    view->show();
    ASSERT_TRUE(waitUntil([&] { return view->state() != GuideDocumentView::State::loading; },
                          qorb::media::guide_check::kTimeLimitMs + 20'000));
    ASSERT_EQ(view->state(), GuideDocumentView::State::ready) << view->failure().toStdString();
    qorb::media::PdfPages *pages = view->document();
    QWidget *area = drawingArea(pages);
    area->repaint();
    auto *zoomIn = view->findChild<QPushButton *>(QStringLiteral("guide-zoom-in"));
    auto *zoomOut = view->findChild<QPushButton *>(QStringLiteral("guide-zoom-out"));
    constexpr int kZooms = 12;
    for (int zoom = 0; zoom < kZooms; ++zoom) {
        QTest::mouseClick(zoom % 4 < 2 ? zoomIn : zoomOut, Qt::LeftButton);
        area->repaint();
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(waitUntil([&] { return drawnWhole(pages); }, 60'000));
    // Each zoom leaves at most the one tile being drawn to waste.
    EXPECT_LE(pages->tiles().discarded, quint64(kZooms));

    const qorb::media::MediaFactory *media = qorb::media::factory();
    ASSERT_NE(media, nullptr);
    QTest::mouseClick(zoomIn, Qt::LeftButton);
    area->repaint();
    ASSERT_TRUE(waitUntil([&] { return media->pdfRenderState().rendering; }, 10'000));
    view.reset();
    const qorb::media::MediaFactory::PdfRenderState closed = media->pdfRenderState();
    EXPECT_TRUE(closed.rendering) << "the view went while its tile was drawn";
    EXPECT_EQ(closed.documents, 1);
    EXPECT_TRUE(waitUntil([&] { return media->pdfRenderState().documents == 0; }, 20'000))
        << "and its document went after the tile";
    EXPECT_FALSE(media->pdfRenderState().rendering);
}

// A view moved to a screen of another device pixel ratio lays its pages out again and draws
// them at that ratio.
TEST_F(GuideDocumentHostileTest, AViewMovedToAnotherScreenIsDrawnAtItsRatio)
{
    serve(QStringLiteral("/guide.pdf"), largePages(1, 612, 792));
    GuideDocumentView view(QStringLiteral("T Instructions"), server.baseUrl() + QStringLiteral("/guide.pdf"));
    view.resize(1000, 600);
    view.show();
    QScreen *to = nullptr;
    for (QScreen *screen : qApp->screens()) {
        if (screen->devicePixelRatio() != view.screen()->devicePixelRatio())
            to = screen;
    }
    if (!to)
        GTEST_SKIP() << "one device pixel ratio only";
    ASSERT_TRUE(waitUntil([&] { return view.state() != GuideDocumentView::State::loading; },
                          qorb::media::guide_check::kTimeLimitMs + 20'000));
    ASSERT_EQ(view.state(), GuideDocumentView::State::ready) << view.failure().toStdString();
    qorb::media::PdfPages *pages = view.document();
    QWidget *area = drawingArea(pages);
    pages->setZoom(2.0);
    ASSERT_TRUE(waitUntil([&] { return drawnWhole(pages); }, 20'000));
    const quint64 before = pages->tiles().rendered;
    const QSize laid = pages->pageSize(0);
    view.setScreen(to);
    ASSERT_EQ(area->devicePixelRatioF(), to->devicePixelRatio());
    ASSERT_TRUE(waitUntil([&] { return drawnWhole(pages); }, 20'000));
    EXPECT_GT(pages->tiles().rendered, before) << "drawn again at the new ratio";
    EXPECT_EQ(pages->pageSize(0), laid) << "at the same zoom";
    // The tiles drawn cover the view at the new ratio: its middle is the black page.
    const QImage shown = area->grab().toImage();
    EXPECT_EQ(shown.devicePixelRatio(), to->devicePixelRatio());
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), Qt::black);
}

// One screen is drawn in one render call for each page it shows, at any zoom and ratio, and
// the tiles cut from it show the page where it lies.
TEST_F(GuideDocumentHostileTest, OneScreenIsOneRenderCallPerPageShown)
{
    const std::unique_ptr<GuideDocumentView> shown = readyView(QStringLiteral("/guide.pdf"), boards(2));
    ASSERT_TRUE(shown);
    GuideDocumentView &view = *shown;
    qorb::media::PdfPages *pages = view.document();
    auto *scroll = qobject_cast<QAbstractScrollArea *>(pages->widget());
    QWidget *area = drawingArea(pages);
    const qreal ratio = area->devicePixelRatioF();
    // The pages' margin and the space between them, in logical pixels.
    constexpr int kMargin = 6;
    const struct {
        const char *name;
        double zoom;
        // Where the view's top left goes, as parts of the scroll ranges; below 0: at the
        // space between the pages, in the middle of the view.
        double across, down;
        int calls;
    } cases[] = {
        {"fitted, the top of the first page", 1.0, 0.0, 0.0, 1},
        {"fitted, across both pages", 1.0, 0.0, -1.0, 2},
        {"zoomed 3x, the middle", 3.0, 0.5, 0.25, 1},
        {"zoomed 3x, a screen lower", 3.0, 0.5, 0.3, 1},
        {"zoomed 3x, the end", 3.0, 1.0, 1.0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pages->setZoom(c.zoom);
        const QSize size = pages->pageSize(0);
        const int between = kMargin + size.height() + kMargin / 2;
        QScrollBar *horizontal = scroll->horizontalScrollBar();
        QScrollBar *vertical = scroll->verticalScrollBar();
        horizontal->setValue(int(horizontal->maximum() * c.across));
        vertical->setValue(c.down < 0 ? between - area->height() / 2 : int(vertical->maximum() * c.down));
        const quint64 before = pages->tiles().rendered;
        ASSERT_TRUE(waitUntil([&] { return drawnWhole(pages); }, 20'000));
        EXPECT_LE(pages->tiles().rendered - before, quint64(c.calls));
        // The middle of every square in sight, on either page.
        const QImage shown = area->grab().toImage();
        const QPoint origin(std::max(kMargin, (area->width() - size.width()) / 2) - horizontal->value(),
                            kMargin - vertical->value());
        int seen = 0;
        for (int page = 0; page < 2; ++page) {
            for (int row = 0; row < 6; ++row) {
                for (int column = 0; column < 6; ++column) {
                    const QPointF at = QPointF(origin + QPoint(0, page * (size.height() + kMargin)))
                                       + QPointF((column + 0.5) * size.width() / 6, (row + 0.5) * size.height() / 6);
                    if (!area->rect().adjusted(2, 2, -2, -2).contains(at.toPoint()))
                        continue;
                    ++seen;
                    EXPECT_EQ(shown.pixelColor((at * ratio).toPoint()), (row + column) % 2 ? Qt::white : Qt::black)
                        << "page " << page << " square " << row << ", " << column;
                }
            }
        }
        EXPECT_GT(seen, 0);
    }
    saveScreenshot(view, QStringLiteral("guide_document_boards_ratio_") + QString::number(ratio));
}

TEST_F(GuideDocumentHostileTest, TheCheckEndsWithTheProgramThatStartedIt)
{
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"a shading that takes minutes to draw", slowShading(100)},
        {"a page tree that lists itself", selfListingTree()},
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(c.bytes.size(), 2048);
        const QString file = folder.filePath(QStringLiteral("guide.pdf"));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(c.bytes);
        out.close();
        QProcess program;
        ASSERT_TRUE(startUntilItSays(program, QStringLiteral(QORB_GUIDE_CHECKER_PATH), {file}, "checking"));
        QList<qint64> checks;
        ASSERT_TRUE(waitUntil([&] { return !(checks = checkProcesses(program.processId())).isEmpty(); }, 5000));
        program.kill();
        program.waitForFinished(5000);
        EXPECT_TRUE(waitUntil([&] {
            const QList<qint64> running = checkProcesses(0);
            return std::none_of(checks.begin(), checks.end(), [&](qint64 pid) { return running.contains(pid); });
        }, 2000)) << "no check outlives the program";
    }
}

TEST_F(GuideDocumentHostileTest, OnlyTheCheckBesideTheProgramIsRun)
{
    // The program alone in a folder, and a check that accepts anything first in PATH.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString program = folder.filePath(QStringLiteral("guide_checker"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QORB_GUIDE_CHECKER_PATH), program));
    QDir(folder.path()).mkdir(QStringLiteral("path"));
    QFile impostor(folder.filePath(QStringLiteral("path/qorb-guide-check")));
    ASSERT_TRUE(impostor.open(QIODevice::WriteOnly));
    impostor.write("#!/bin/sh\ncat >/dev/null\necho pages 1 peak 0 widest 100\n");
    impostor.close();
    impostor.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    QFile guide(folder.filePath(QStringLiteral("guide.pdf")));
    ASSERT_TRUE(guide.open(QIODevice::WriteOnly));
    guide.write(plainPages(1));
    guide.close();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"), folder.filePath(QStringLiteral("path")));
    child.setProcessEnvironment(environment);
    child.start(program, {guide.fileName()});
    ASSERT_TRUE(child.waitForFinished(10'000));
    const QByteArray said = child.readAllStandardOutput();
    EXPECT_TRUE(said.contains("done check missing")) << said.toStdString();
}

TEST_F(GuideDocumentHostileTest, TheGuideCanBeLeftWhileItIsChecked)
{
    // Inflating takes the check a while before it reaches its heap limit.
    serve(QStringLiteral("/guide.pdf"), compressionBomb(512));
    QWidget window;
    window.resize(1280, 720);
    window.show();
    OrderWizardDataStep block;
    block.title = QStringLiteral("Front");
    block.guideInfoUrlManual = server.baseUrl() + QStringLiteral("/guide.pdf");
    openGuideDocument(&window, block);
    QPointer<GuideDocumentView> view;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (!view)
                view = top->findChild<GuideDocumentView *>();
        }
        return view && runningChecks() == 1;
    }, 10000));
    EXPECT_EQ(view->state(), GuideDocumentView::State::loading);
    auto *close = view->findChild<QPushButton *>(QStringLiteral("guide-view-close"));
    ASSERT_NE(close, nullptr);
    QTest::qWait(StepPressGate::wait()); // the view is seen before its Close is pressed
    ASSERT_EQ(runningChecks(), 1);
    QTest::mouseClick(close, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return view.isNull(); }, 5000)) << "the view goes at once";
    EXPECT_TRUE(waitUntil([] { return runningChecks() == 0; }, 5000)) << "and its check with it";
}

} // namespace

// A page ruled every 17 points with lines 2 points wide, across and down from 5 points in.
QByteArray ruledPage()
{
    QByteArray content;
    for (int at = 5; at + 2 < 612; at += 17)
        content += QByteArray::number(at) + " 0 2 792 re f\n";
    for (int at = 5; at + 2 < 792; at += 17)
        content += "0 " + QByteArray::number(792 - at - 2) + " 612 2 re f\n";
    return pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                page(2, "/Contents 4 0 R "), contentStream(content)});
}

// What the ruled page shows `at` points from its top left: 1 black, 0 white, -1 within
// `margin` points of a line's edge.
int ruledAt(QPointF at, double margin)
{
    const auto along = [margin](double v) {
        const double m = std::fmod(v, 17.0);
        if (m > 5 + margin && m < 7 - margin)
            return 1;
        return m < 5 - margin || m > 7 + margin ? 0 : -1;
    };
    const int x = along(at.x());
    const int y = along(at.y());
    if ((x == 1 && y != -1) || (y == 1 && x != -1))
        return 1;
    return x == 0 && y == 0 ? 0 : -1;
}

// The pixels of `shown` within the drawing area, which lies at `areaAt` in it (in logical
// pixels), that do not show the ruled page where the view lays it out; and those checked.
struct RuledCheck {
    int checked = 0;
    int wrong = 0;
    QPoint firstWrong;
};
RuledCheck checkRuled(const QImage &shown, qorb::media::PdfPages *pages, QPoint areaAt)
{
    constexpr int kMargin = 6;
    auto *scroll = qobject_cast<QAbstractScrollArea *>(pages->widget());
    const QWidget *area = scroll->viewport();
    const qreal ratio = area->devicePixelRatioF();
    const QRectF inside = QRectF(QPointF(areaAt) * ratio, QSizeF(area->size()) * ratio).adjusted(1, 1, -1, -1);
    const QSize size = pages->pageSize(0);
    const QPointF origin = QPointF(areaAt.x() + std::max(kMargin, (area->width() - size.width()) / 2)
                                       - scroll->horizontalScrollBar()->value(),
                                   areaAt.y() + kMargin - scroll->verticalScrollBar()->value()) * ratio;
    // The page is drawn to whole device pixels.
    const QSizeF device(int(size.width() * ratio), int(size.height() * ratio));
    const QSizeF perPixel(612 / device.width(), 792 / device.height());
    RuledCheck result;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            if (!inside.contains(x + 0.5, y + 0.5))
                continue;
            const QPointF inPage = QPointF(x + 0.5, y + 0.5) - origin;
            if (inPage.x() < 2 || inPage.y() < 2 || inPage.x() > device.width() - 2 || inPage.y() > device.height() - 2)
                continue;
            const int want = ruledAt({inPage.x() * perPixel.width(), inPage.y() * perPixel.height()},
                                     1.6 * perPixel.width() + 0.1);
            if (want < 0)
                continue;
            ++result.checked;
            if ((qGray(shown.pixel(x, y)) < 128) != (want == 1) && !result.wrong++)
                result.firstWrong = QPoint(x, y);
        }
    }
    EXPECT_GT(result.checked, inside.width() * inside.height() / 4);
    return result;
}

// Every pixel of the screen shows the page where a whole render of it puts it, whatever the
// size of the parts it was drawn in as the view scrolls and zooms, and wherever the view lies
// in its window: at a fractional ratio its origin falls on a whole device pixel, a quarter or
// a half of one. Tiles meet without a seam or an overlap, in the window and in a screenshot
// of the view alone.
TEST_F(GuideDocumentHostileTest, EveryPixelShowsThePageWhereItLies)
{
    QWidget window;
    const std::unique_ptr<GuideDocumentView> shown = readyView(QStringLiteral("/ruled.pdf"), ruledPage(), &window);
    ASSERT_TRUE(shown);
    GuideDocumentView &view = *shown;
    qorb::media::PdfPages *pages = view.document();
    auto *scroll = qobject_cast<QAbstractScrollArea *>(pages->widget());
    QWidget *area = drawingArea(pages);
    const qreal ratio = area->devicePixelRatioF();
    // Where the view lies in its window, in logical pixels: each fraction of a device pixel
    // ratios 1.25, 1.5 and 1.75 give, across and down together and apart.
    const QPoint offsets[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {1, 2}, {3, 0}};
    // In this order: each step draws only what the one before did not hold. Moved by a few
    // pixels, the tiles held lie at each fraction of a device pixel a fractional ratio gives.
    const struct {
        double zoom, across, down;
        int pixels = 0;
    } steps[] = {{1.0, 0, 0}, {1.0, 0, 0.41}, {1.0, 0, 1}, {1.37, 0.33, 1}, {1.37, 0.33, 0.5},
                 {3.0, 0.5, 0.25}, {3.0, 0.5, 0.3}, {3.0, 0.5, 0.3, 1}, {3.0, 0.5, 0.3, 2},
                 {3.0, 0.5, 0.3, 3}, {3.0, 1, 1}, {3.0, 0.7, 0.9}, {3.0, 0.7, 0.9, -1}};
    QWidget *const drawnIn[] = {&window, &view};
    for (const QPoint offset : offsets) {
        view.move(offset);
        for (const auto &step : steps) {
            SCOPED_TRACE(testing::Message() << "view at " << offset.x() << ", " << offset.y() << ", zoom " << step.zoom
                                            << ", scrolled " << step.across << " across and " << step.down
                                            << " down and " << step.pixels << " pixels, ratio " << ratio);
            pages->setZoom(step.zoom);
            QScrollBar *horizontal = scroll->horizontalScrollBar();
            QScrollBar *vertical = scroll->verticalScrollBar();
            horizontal->setValue(int(horizontal->maximum() * step.across) + step.pixels);
            vertical->setValue(int(vertical->maximum() * step.down) + step.pixels);
            ASSERT_TRUE(waitUntil([&] { return drawnWhole(pages); }, 20'000));
            for (QWidget *widget : drawnIn) {
                const QPoint areaAt = area->mapTo(widget, QPoint());
                SCOPED_TRACE(testing::Message() << (widget == &window ? "the window" : "the view alone")
                                                << ", the drawing area from " << areaAt.x() * ratio << ", "
                                                << areaAt.y() * ratio << " device pixels");
                const RuledCheck check = checkRuled(widget->grab().toImage(), pages, areaAt);
                EXPECT_EQ(check.wrong, 0) << "first at " << check.firstWrong.x() << ", " << check.firstWrong.y()
                                          << " of " << check.checked;
            }
        }
        if (offset == QPoint(1, 1))
            saveScreenshot(view, QStringLiteral("guide_document_ruled_ratio_") + QString::number(ratio)
                                     + QStringLiteral("_offset_1"));
    }
    saveScreenshot(window, QStringLiteral("guide_document_ruled_ratio_") + QString::number(ratio));
}
