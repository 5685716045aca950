// A 12-megapixel photo on the order's photo step page, from "chosen" to "upload complete",
// against the development backend: the page's own Select, the preview shown, its Confirm,
// then the copy, the draft and the upload the page starts. Beside it, in the same rounds
// (alternating which goes first), the floor: the normaliser alone plus curl -F posting its
// output to the same endpoint. Printed: the wall time of both, the UI thread's longest gap
// (a 1 ms timer's) beside the same timer left idle, the UI thread's processor time per photo
// (less what the meter costs it idle),
// and the resident memory after the last photo's upload beside the page shown before the first.
// Run by hand: bench_photo_road_bench [photos (20)]. Without a display it draws offscreen.
#include "app_test_env.h"
#include "devserver_fixture.h"
#include "wait_task.h"

#include "logic/drafts/order_wizard_manager.h"
#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"
#include "logic/settings_manager.h"
#include "logic/uploads/step_media/classic_media_task_gateway.h"
#include "logic/uploads/step_media/order_step_media_manager.h"
#include "platform/file_picker.h"
#include "platform/logging.h"
#include "qorb_camera/src/provider/photo_import_provider.h"
#include "qorb_camera/src/repository/photo_import_normalizer.h"
#include "qorb_camera/src/view/media_viewport.h"
#include "ui/navigation/app_routes.h"
#include "ui/navigation/navigator.h"
#include "ui/pages/order_wizard/capture/order_step_media_page.h"
#include "ui/theme/app_theme.h"

#include "camera_like_jpeg.h"
#include "demo_sign_in.h"
#include "spread.h"
#include "event_loop_gap_probe.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <vector>

using namespace qorb::camera;

namespace {


constexpr qint64 kFirstMediaId = 7000;

double threadCpuMs()
{
    return double(EventLoopGapProbe::threadCpuNs()) / 1e6;
}

double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// Runs the event loop, sleeping between events (the meter's timer wakes it each
// millisecond), until `done` holds; false when the time is up.
bool waitFor(const std::function<bool()> &done, int timeoutMs = 60000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QPushButton *shownButton(QWidget *root, const char *name)
{
    for (auto *b : root->findChildren<QPushButton *>(QString::fromLatin1(name)))
        if (b->isVisible() && b->isEnabled())
            return b;
    return nullptr;
}

struct Road {
    double wallMs = 0;
    double previewMs = 0; // chosen to the preview drawn
    double gapMs = 0;
    double busyMs = 0; // the longest stretch of the UI thread's own processor time between ticks
    double cpuMs = 0;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    QApplication app(argc, argv);
    qorb::installLoggingDefaults(false); // as the program runs: no debug lines
    const int photos = std::max(2, argc > 1 ? std::atoi(argv[1]) : 20);

    AppTheme::install(*qApp);
    PhotoImportNormalizer::setWorkerPath(QStringLiteral(QORB_WORKER_PATH));
    DevServer &server = DevServer::shared();
    server.reset();
    AppTestEnv env(server.baseUrl());
    if (!qorb::bench::signInAsDemo())
        return 1;
    const QString cookie = server.signIn(QStringLiteral("demo@qorb.example"), QStringLiteral("demo"));
    const QString uploadUrl = server.baseUrl() + QStringLiteral("/web/app/order_line_media/upload");
    waitTask(orderWizard().initWizard());
    waitTask(orderStepMediaManager().init());

    // One capture block with a photo step per photo.
    OrderWizardDataStep step;
    step.id = 6;
    step.title = QStringLiteral("Photos");
    step.adquisitionMode = QStringLiteral("camera_manual");
    for (int i = 0; i < photos; ++i) {
        OrderWizardDataStepMedia media;
        media.lineMediaId = kFirstMediaId + i;
        media.title = QStringLiteral("Photo %1").arg(i + 1);
        step.medias.append(media);
    }
    orderWizard().draft()->steps = {step};
    waitTask(orderWizard().saveIsarOrder());

    QTemporaryDir work;
    const QString chosen = work.filePath(QStringLiteral("chosen.jpg"));
    {
        QFile f(chosen);
        f.open(QIODevice::WriteOnly);
        f.write(cameraLikeJpeg());
    }
    qorb::FilePickerOverride picker([chosen](const qorb::FilePickRequest &) { return QStringList{chosen}; });

    std::set<qint64> complete;
    auto uploads = stepMediaTransfers().updates().listen([&](const qorb::TransferUpdate &update) {
        const auto *s = std::get_if<qorb::TransferStatusUpdate>(&update);
        if (s && s->status == qorb::TransferStatus::complete)
            complete.insert(s->task.taskId.toLongLong());
        else if (s && qorb::isFinalTransferStatus(s->status))
            std::fprintf(stderr, "upload %s ended %s\n", qPrintable(s->task.taskId),
                         qPrintable(qorb::transferStatusName(s->status)));
    });

    Navigator navigator(AppRoutes::table());
    navigator.setHome(new QWidget);
    navigator.resize(1280, 720);
    navigator.show();
    auto *page = new OrderStepMediaPage(step, {step});
    navigator.push(page, QStringLiteral("order_step_media"));
    QPointer<OrderStepMediaPage> alive(page);
    EventLoopGapProbe meter;
    if (!waitFor([&] { return shownButton(page, "photo-import-select"); })) {
        std::fprintf(stderr, "the photo step page shows no Select\n");
        return 1;
    }
    spin(300);
    const double shownMb = residentMb();

    // The floor: the normaliser alone, then curl posting its output.
    PhotoImportNormalizer normalizer(DefaultImportResourcePolicy, work.path());
    const auto floorRound = [&](int i) -> double {
        QElapsedTimer clock;
        clock.start();
        const QString out = QCoro::waitFor(normalizer.normalize(chosen));
        QProcess curl;
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                    QStringLiteral("%{http_code}"), QStringLiteral("-H"), QStringLiteral("Cookie: ") + cookie,
                    QStringLiteral("-F"), QStringLiteral("res_id=%1").arg(kFirstMediaId + 1000 + i),
                    QStringLiteral("-F"), QStringLiteral("ufile=@%1;type=image/jpeg").arg(out), uploadUrl});
        curl.waitForFinished(60000);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        if (curl.readAllStandardOutput() != "200")
            std::fprintf(stderr, "curl's upload failed\n");
        QFile::remove(out);
        return ms;
    };
    // One photo on the page: Select (the picker answers at once), the preview drawn, Confirm,
    // then the upload of its media complete.
    const auto pageRound = [&](int i) -> Road {
        const qint64 mediaId = kFirstMediaId + i;
        Road road;
        if (!waitFor([&] { return alive && shownButton(page, "photo-import-select"); })) {
            std::fprintf(stderr, "photo %d: no Select\n", i + 1);
            return road;
        }
        QElapsedTimer clock;
        const double cpu = threadCpuMs();
        meter.reset();
        clock.start();
        shownButton(page, "photo-import-select")->click();
        const bool previewed = waitFor([&] {
            if (!alive || !page->camera())
                return false;
            auto *viewport = page->camera()->findChild<MediaViewport *>();
            return viewport && viewport->isVisible() && !viewport->preview()->image().isNull()
                   && shownButton(page, "photo-import-confirm");
        });
        if (!previewed) {
            std::fprintf(stderr, "photo %d: no preview\n", i + 1);
            return road;
        }
        road.previewMs = double(clock.nsecsElapsed()) / 1e6;
        shownButton(page, "photo-import-confirm")->click();
        if (!waitFor([&] { return complete.count(mediaId) > 0; }))
            std::fprintf(stderr, "photo %d: the upload did not complete\n", i + 1);
        road.wallMs = double(clock.nsecsElapsed()) / 1e6;
        road.gapMs = meter.longestWallMs();
        road.busyMs = meter.longestBusyMs();
        road.cpuMs = threadCpuMs() - cpu;
        return road;
    };

    std::vector<double> floorWall, wall, preview, gap, busy, idle, cpu;
    for (int i = 0; i < photos; ++i) {
        // The idle timer's floor: the same meter with the page shown and nothing to do; its
        // processor time per millisecond is what the meter itself costs the UI thread.
        meter.reset();
        const double idleCpu = threadCpuMs();
        QElapsedTimer idleClock;
        idleClock.start();
        spin(400);
        idle.push_back(meter.longestWallMs());
        const double idleCpuPerMs = (threadCpuMs() - idleCpu) / double(std::max<qint64>(1, idleClock.elapsed()));
        Road road;
        double floor = 0;
        if (i % 2 == 0) {
            floor = floorRound(i);
            road = pageRound(i);
        } else {
            road = pageRound(i);
            floor = floorRound(i);
        }
        road.cpuMs -= idleCpuPerMs * road.wallMs;
        std::printf("photo %2d (%s first): page %.1f ms (preview at %.1f ms), floor %.1f ms, UI longest gap %.2f ms "
                    "(busy %.2f ms; idle %.2f ms), UI processor %.1f ms\n",
                    i + 1, i % 2 == 0 ? "floor" : "page", road.wallMs, road.previewMs, floor, road.gapMs,
                    road.busyMs, idle.back(), road.cpuMs);
        floorWall.push_back(floor);
        wall.push_back(road.wallMs);
        preview.push_back(road.previewMs);
        gap.push_back(road.gapMs);
        busy.push_back(road.busyMs);
        cpu.push_back(road.cpuMs);
    }
    const double afterMb = residentMb();
    // The block is done after the last photo: the page closes once it has stored them.
    waitFor([&] { return !alive; }, 10000);

    std::printf("\n%d photos of 12 MP, chosen to upload complete\n", photos);
    qorb::bench::printSpread("floor: normaliser + curl -F", floorWall, "ms");
    qorb::bench::printSpread("photo step page", wall, "ms");
    qorb::bench::printSpread("  of which chosen to preview", preview, "ms");
    std::vector<double> ratio;
    for (size_t i = 0; i < wall.size(); ++i)
        ratio.push_back(wall[i] / floorWall[i]);
    qorb::bench::printSpread("ratio page/floor", ratio, "");
    qorb::bench::printSpread("UI thread longest gap, page", gap, "ms");
    qorb::bench::printSpread("  its longest busy stretch (CPU)", busy, "ms");
    qorb::bench::printSpread("UI thread longest gap, idle (floor)", idle, "ms");
    qorb::bench::printSpread("UI thread processor time per photo", cpu, "ms");
    std::printf("  (beyond what the idle meter costs over the same time)\n");
    std::printf("resident memory after %d photos: %.1f MB, with the page shown before the first: %.1f MB (%+.1f MB)\n",
                photos, afterMb, shownMb, afterMb - shownMb);
    uploads.cancel();
    return 0;
}
