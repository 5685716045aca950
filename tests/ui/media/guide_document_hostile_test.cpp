// Guide documents built to take the program's memory or time: each is refused with the
// guide's message, or shown and zoomed as far as it goes, while the window keeps answering,
// memory stays bounded and the view can be left at any moment; the check ends with the
// program that started it.
#include "app_test_env.h"
#include "child_program.h"
#include "event_loop_gap_probe.h"
#include "fake_http_server.h"
#include "peak_memory.h"
#include "wait_until.h"

#include "ui/media/guide_check_limits.h"
#include "ui/media/media_module.h"
#include "ui/pages/order_wizard/capture/capture_guide_screens.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <unistd.h>
#include <zlib.h>

namespace {

// A PDF of `objects` (numbered from 1, the first the catalog) with a correct cross-reference table.
QByteArray pdf(const QList<QByteArray> &objects)
{
    QByteArray out = "%PDF-1.7\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets.append(out.size());
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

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

QByteArray contentStream(const QByteArray &content, const QByteArray &extra = {})
{
    return "<< /Length " + QByteArray::number(content.size()) + " " + extra + ">>\nstream\n" + content + "\nendstream";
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

// One page showing a `side` × `side` RGB picture of one grey, a few bytes once deflated.
QByteArray largePicture(int side)
{
    const QByteArray raw = qCompress(QByteArray(qsizetype(side) * side * 3, char(0x80)), 9).mid(4);
    return pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                page(2, "/Resources << /XObject << /I 5 0 R >> >> /Contents 4 0 R "),
                contentStream("q 612 0 0 792 0 0 cm /I Do Q"),
                contentStream(raw, "/Type /XObject /Subtype /Image /Width " + QByteArray::number(side) + " /Height " +
                                       QByteArray::number(side) +
                                       " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode ")});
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

    FakeHttpServer server;
    AppTestEnv env{server.baseUrl()};
};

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
    using qorb::media::guide_check::kMaxPagePixels;
    const struct {
        const char *name;
        QByteArray bytes;
        // Empty: shown, then zoomed in as far as it goes.
        QString failure;
        int pages = 0;
        int width = 1240;
    } cases[] = {
        {"a guide of three pages", plainPages(3), {}, 3},
        {"one page of the format's largest size", largePages(1, 14'400, 14'400), {}, 1},
        {"fifty pages of four widths to one height", largePages(50, 14'400, 3'600), {}, 50},
        {"a page tree of a billion pages", pageTreeBomb(9), QStringLiteral("check ended abnormally")},
        {"a page that inflates to 512 MiB", compressionBomb(512), QStringLiteral("check ended abnormally")},
        {"ten thousand pages", plainPages(10'000), QStringLiteral("refused pages 10000")},
        {"a shading that takes minutes to draw", slowShading(100), QStringLiteral("check timed out")},
        {"a picture that takes more to draw than the bound", largePicture(4'300),
         QStringLiteral("too heavy to render")},
        {"a page five times taller than wide", largePages(1, 600, 3'000), QStringLiteral("refused page shape")},
        {"a page past the pixel bound once fitted", largePages(1, 600, 2'400), QStringLiteral("refused page size"),
         0, 2'400},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(c.bytes.size(), 2 * 1024 * 1024);
        serve(QStringLiteral("/guide.pdf"), c.bytes);
        const PeakMemory peak;
        GuideDocumentView view(QStringLiteral("T Instructions"), server.baseUrl() + QStringLiteral("/guide.pdf"));
        view.resize(c.width, 680);
        view.show();
        const EventLoopGapProbe gap;
        ASSERT_TRUE(waitUntil([&] { return view.state() != GuideDocumentView::State::loading; },
                              qorb::media::guide_check::kTimeLimitMs + 20'000));
        auto *message = view.findChild<QLabel *>(QStringLiteral("guide-document-message"));
        ASSERT_NE(message, nullptr);
        if (c.failure.isEmpty()) {
            ASSERT_EQ(view.state(), GuideDocumentView::State::ready) << view.failure().toStdString();
            qorb::media::PdfPages *pages = view.document();
            EXPECT_EQ(pages->pageCount(), c.pages);
            EXPECT_FALSE(message->isVisible());
            // Zoom counts from the pages fitted to the view; no page is drawn past the bound.
            const QSize fitted = pages->pageSize(0);
            const double zoom = zoomToTheCap(view);
            EXPECT_EQ(zoom, pages->maxZoom());
            EXPECT_GT(zoom, 2.0);
            EXPECT_NEAR(pages->pageSize(0).width(), fitted.width() * zoom, 1.0);
            const qreal ratio = view.devicePixelRatioF();
            for (int page = 0; page < pages->pageCount(); ++page) {
                const QSize drawn = pages->pageSize(page) * ratio;
                if (qint64(drawn.width()) * drawn.height() > kMaxPagePixels) {
                    ADD_FAILURE() << "page " << page << " drawn at " << drawn.width() << " × " << drawn.height();
                    break;
                }
            }
            // Drawn at that zoom: the middle of the view turns from the blank page to its content.
            QWidget *shown = pages->widget();
            const QPoint middle(shown->width() / 2, shown->height() / 2);
            if (c.pages != 3) { // the large pages are black
                EXPECT_TRUE(waitUntil([&] { return shown->grab().toImage().pixelColor(middle) == Qt::black; }, 20'000));
            }
        } else {
            EXPECT_EQ(view.state(), GuideDocumentView::State::failed);
            EXPECT_EQ(view.failure(), c.failure);
            EXPECT_EQ(view.document(), nullptr);
            EXPECT_TRUE(message->isVisible());
            EXPECT_EQ(message->text(), QStringLiteral("Unable to load the guide. Please try again later."));
            QDir().mkpath(QStringLiteral(QORB_BINARY_DIR "/screenshots"));
            view.grab().save(QStringLiteral(QORB_BINARY_DIR "/screenshots/guide_document_refused.png"));
        }
        // Every event is handled within 100 ms on a quiet machine; a loaded one may stall the
        // thread without it working.
        EXPECT_LT(gap.longestBusyMs(), 300);
        EXPECT_LT(gap.longestWallMs(), 3000);
        EXPECT_LT(peak.growth(), 200LL * 1024 * 1024);
        EXPECT_TRUE(waitUntil([] { return runningChecks() == 0; }, 5000));
    }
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
    QTest::mouseClick(close, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return view.isNull(); }, 5000)) << "the view goes at once";
    EXPECT_TRUE(waitUntil([] { return runningChecks() == 0; }, 5000)) << "and its check with it";
}

} // namespace
