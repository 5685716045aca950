// Guide documents built to take the program's memory or time: each is refused with the
// guide's message while the window keeps answering, memory stays bounded and the view can
// be left at any moment.
#include "app_test_env.h"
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
#include <QTest>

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

// Running check programs started by this process.
int runningChecks()
{
    int count = 0;
    const QByteArray self = QByteArray::number(qint64(::getpid()));
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        // comm is cut at 15 characters; field 4 is the parent.
        count += line.contains("(qorb-guide-chec)") && fields.size() > 1 && fields[1] == self
                 && fields[0] != "Z";
    }
    return count;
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

TEST_F(GuideDocumentHostileTest, DocumentsBeyondTheLimitsAreRefusedWhileTheWindowAnswers)
{
    const struct {
        const char *name;
        QByteArray bytes;
        GuideDocumentView::State state;
    } cases[] = {
        {"a guide of three pages", plainPages(3), GuideDocumentView::State::ready},
        {"a page tree of a billion pages", pageTreeBomb(9), GuideDocumentView::State::failed},
        {"a page that inflates to 512 MiB", compressionBomb(512), GuideDocumentView::State::failed},
        {"ten thousand pages", plainPages(10'000), GuideDocumentView::State::failed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(c.bytes.size(), 2 * 1024 * 1024);
        serve(QStringLiteral("/guide.pdf"), c.bytes);
        const PeakMemory peak;
        GuideDocumentView view(QStringLiteral("T Instructions"), server.baseUrl() + QStringLiteral("/guide.pdf"));
        view.resize(1240, 680);
        view.show();
        const EventLoopGapProbe gap;
        ASSERT_TRUE(waitUntil([&] { return view.state() != GuideDocumentView::State::loading; },
                              qorb::media::guide_check::kTimeLimitMs + 20'000));
        EXPECT_EQ(view.state(), c.state) << view.failure().toStdString();
        // Every event is handled within 100 ms on a quiet machine; a loaded one may stall the
        // thread without it working.
        EXPECT_LT(gap.longestBusyMs(), 300);
        EXPECT_LT(gap.longestWallMs(), 3000);
        EXPECT_LT(peak.growth(), 200LL * 1024 * 1024);
        auto *message = view.findChild<QLabel *>(QStringLiteral("guide-document-message"));
        ASSERT_NE(message, nullptr);
        if (c.state == GuideDocumentView::State::ready) {
            EXPECT_EQ(view.document()->pageCount(), 3);
            EXPECT_FALSE(message->isVisible());
        } else {
            EXPECT_EQ(view.document(), nullptr);
            EXPECT_TRUE(message->isVisible());
            EXPECT_EQ(message->text(), QStringLiteral("Unable to load the guide. Please try again later."));
            QDir().mkpath(QStringLiteral(QORB_BINARY_DIR "/screenshots"));
            view.grab().save(QStringLiteral(QORB_BINARY_DIR "/screenshots/guide_document_refused.png"));
        }
        EXPECT_TRUE(waitUntil([] { return runningChecks() == 0; }, 5000));
    }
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
