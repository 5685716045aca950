// Filling one screen of a guide document, beside one whole-page render of the same page at
// the fitted width measured in the same rounds (what one screen cost when the view drew the
// fitted page whole). Two pages: a heavy vector page (250,000 small squares) and an A4 scan
// (one 300-dpi JPEG over the page); three screens, of device pixel ratios 1, 2 and 4, each
// with the view filling the program's window (1280 x 720). One screen is timed from the
// view's first paint until every tile shown is drawn, fitted (zoom 1) and zoomed to 3x, with
// the number of render calls it took. Floor and view take turns going first; prints medians
// over rounds with their spread.
//
//   build/bin/bench_guide_tiles_bench [rounds] [module folder]
//
// A module folder runs the view of another libqorb_media.so (one built from other code).
#include "ui/media/media_loader.h"
#include "ui/media/media_module.h"

#include "camera_like_jpeg.h"
#include "pdf_builder.h"
#include "spread.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QImageReader>
#include <QPdfDocument>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

// A letter page of `count` small squares: reading the page is the work.
QByteArray manySquares(int count)
{
    QByteArray content;
    for (int i = 0; i < count; ++i)
        content += QByteArray::number(i % 600) + ' ' + QByteArray::number(i / 600 % 780) + " 1 1 re f\n";
    return pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
                contentStream(qCompress(content, 9).mid(4), "/Filter /FlateDecode ")});
}

// An A4 page that is one JPEG of 2480 x 3508 pixels (300 dpi), as a scanner writes it.
QByteArray scannedPage()
{
    QByteArray jpeg = cameraLikeJpeg();
    QBuffer in(&jpeg);
    QImage camera = QImageReader(&in, "jpeg").read().scaled(2480, 3508);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    camera.save(&out, "jpeg", 85);
    const QByteArray scan = out.data();
    return pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /S 5 0 R >> >> "
                "/Contents 4 0 R >>",
                contentStream("q 595 0 0 842 0 0 cm /S Do Q"),
                contentStream(scan, "/Type /XObject /Subtype /Image /Width 2480 /Height 3508 /ColorSpace /DeviceRGB "
                             "/BitsPerComponent 8 /Filter /DCTDecode ")});
}

// Runs the event loop until `done`, at most `ms`.
bool settle(const std::function<bool()> &done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

QWidget *area(qorb::media::PdfPages *pages)
{
    return qobject_cast<QAbstractScrollArea *>(pages->widget())->viewport();
}

// Paints the view until every tile shown is drawn; the milliseconds it took.
double fill(qorb::media::PdfPages *pages)
{
    QElapsedTimer timer;
    timer.start();
    const bool drawn = settle([&] {
        area(pages)->repaint();
        const auto tiles = pages->tiles();
        return tiles.held > 0 && tiles.missing == 0 && tiles.waiting == 0;
    }, 300'000);
    if (!drawn)
        std::printf("  (not drawn within 300 s)\n");
    return double(timer.nsecsElapsed()) / 1e6;
}

struct Figures {
    std::vector<double> whole, fitted, zoomed, fittedRenders, zoomedRenders;
};

// One whole-page render at the width the view fits the page to, in device pixels.
double wholePage(const QByteArray &bytes, int width)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    const QSizeF points = document.pagePointSize(0);
    QElapsedTimer timer;
    timer.start();
    const QImage image = document.render(0, QSize(width, int(width * points.height() / points.width())));
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (image.isNull())
        std::printf("  (whole page not rendered)\n");
    return ms;
}

void viewRound(const qorb::media::MediaFactory *media, const QByteArray &bytes, QScreen *screen, Figures &figures)
{
    std::unique_ptr<QWidget> window(new QWidget);
    window->setScreen(screen);
    window->move(screen->geometry().topLeft());
    qorb::media::PdfPages *pages = media->createPdfPages(bytes, window.get());
    pages->widget()->resize(1280, 720);
    window->resize(1280, 720);
    window->show();
    // Painted only once shown on its screen.
    settle([&] {
        return pages->status() != qorb::media::PdfPages::Status::loading && window->windowHandle()
               && window->windowHandle()->isExposed();
    }, 30'000);
    figures.fitted.push_back(fill(pages));
    figures.fittedRenders.push_back(double(pages->tiles().rendered));
    const quint64 before = pages->tiles().rendered;
    pages->setZoom(3.0);
    // The middle of the page.
    auto *scroll = qobject_cast<QAbstractScrollArea *>(pages->widget());
    scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->maximum() / 2);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum() / 2);
    figures.zoomed.push_back(fill(pages));
    figures.zoomedRenders.push_back(double(pages->tiles().rendered - before));
    window.reset();
    settle([&] { return media->pdfRenderState().documents == 0; }, 300'000);
}

} // namespace

int main(int argc, char **argv)
{
    // Three screens for the program's window of 1280 x 720 at ratios 1, 2 and 4.
    QTemporaryDir home;
    const QString screens = home.filePath(QStringLiteral("screens.json"));
    {
        QFile file(screens);
        file.open(QIODevice::WriteOnly);
        file.write(R"({"screens": [
  {"name": "ratio1", "x": 0, "y": 0, "width": 1280, "height": 720, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1.0},
  {"name": "ratio2", "x": 1280, "y": 0, "width": 2560, "height": 1440, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 2.0},
  {"name": "ratio4", "x": 3840, "y": 0, "width": 5120, "height": 2880, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 4.0}
]})");
    }
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens).toUtf8());
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (argc > 2)
        qorb::media::setModuleFolderForTests(QString::fromLocal8Bit(argv[2]));
    const qorb::media::MediaFactory *media = qorb::media::factory();
    if (!media) {
        std::fprintf(stderr, "no media module\n");
        return 1;
    }
    const struct {
        const char *name;
        QByteArray bytes;
    } pages[] = {
        {"heavy vector page", manySquares(250'000)},
        {"A4 scan (one JPEG)", scannedPage()},
    };
    for (const auto &page : pages) {
        for (QScreen *screen : app.screens()) {
            const qreal ratio = screen->devicePixelRatio();
            Figures figures;
            // The view's width less its scroll bar and margins, as the view lays the page out.
            int fittedWidth = 0;
            {
                QWidget probe;
                probe.setScreen(screen);
                qorb::media::PdfPages *view = media->createPdfPages(page.bytes, &probe);
                view->widget()->resize(1280, 720);
                probe.resize(1280, 720);
                probe.show();
                settle([&] { return view->status() != qorb::media::PdfPages::Status::loading; }, 30'000);
                fittedWidth = int(view->pageSize(0).width() * ratio);
            }
            settle([&] { return media->pdfRenderState().documents == 0; }, 300'000);
            for (int round = 0; round < rounds; ++round) {
                if (round % 2)
                    viewRound(media, page.bytes, screen, figures);
                figures.whole.push_back(wholePage(page.bytes, fittedWidth));
                if (round % 2 == 0)
                    viewRound(media, page.bytes, screen, figures);
            }
            std::printf("%s, ratio %g (page %d device pixels wide):\n", page.name, ratio, fittedWidth);
            qorb::bench::printSpread("  whole page at the fitted width", figures.whole, "ms");
            qorb::bench::printSpread("  one screen, fitted", figures.fitted, "ms");
            qorb::bench::printSpread("  one screen, zoomed 3x", figures.zoomed, "ms");
            qorb::bench::printSpread("  render calls, fitted", figures.fittedRenders, "");
            qorb::bench::printSpread("  render calls, zoomed 3x", figures.zoomedRenders, "");
            const double floor = qorb::bench::spreadOf(figures.whole).median;
            std::printf("  one screen / whole page: fitted %.2f, zoomed %.2f\n",
                        qorb::bench::spreadOf(figures.fitted).median / floor,
                        qorb::bench::spreadOf(figures.zoomed).median / floor);
            std::fflush(stdout);
        }
    }
    return 0;
}
