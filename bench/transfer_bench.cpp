// Photo uploads through the transfer service against the development backend, beside curl
// sending the same files with as many uploads at once as the service runs (one curl per
// lane, each lane's files one after another on one connection), and the longest stall of the
// UI thread while the service opens its records, while all the files are queued at once and
// while they are sent, beside the same timer left idle. Rounds alternate which side goes
// first; medians and spread are printed. Run by hand: bench_transfer_bench [files] [MB] [rounds].
#include "platform/json.h"
#include "platform/transfer/transfer_service.h"

#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include "spread.h"
#include "event_loop_gap_probe.h"

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace qorb;

namespace {


// Starts a development server as a child process, signs in, writes equal files to a temporary
// directory and gives the same list to two runners. Both runners need the port the server prints
// and the cookie from the sign-in, so those steps come first. The main thread runs nested event
// loops to wait for replies, timers and final statuses, and is also the thread whose gaps are
// measured. Each round adds one value to each result vector, and the spreads are printed from
// these at the end.
const QString kUploadPath = QStringLiteral("/web/app/order_line_media/upload");

// Waits in a nested event loop instead of sleeping, so timers on this thread, the probe's
// included, keep firing meanwhile.
void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Posts the login and blocks in a nested loop until the reply has finished. Only the name and
// value of the cookie are kept: "a=b; Path=/" gives "a=b", ready to be sent back in a Cookie
// header.
QString signIn(const QString &base)
{
    QNetworkAccessManager nam;
    QNetworkRequest request(QUrl(base + QStringLiteral("/web/session/authenticate")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const Json body = Json{{"jsonrpc", "2.0"},
                           {"method", "call"},
                           {"params", {{"db", "bcqi-fhsw"}, {"login", "demo@qorb.example"}, {"password", "demo"}}},
                           {"id", 1}};
    QNetworkReply *reply = nam.post(request, json::dump(body));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray cookie = reply->rawHeader("Set-Cookie");
    reply->deleteLater();
    return QString::fromLatin1(cookie.left(cookie.indexOf(';')));
}

// Result of one side in one round. The curl side fills only seconds and complete, so its stall
// figures stay 0.
struct Figures {
    double seconds = 0;
    double openStallMs = 0; // while the service opens its record file
    double queueStallMs = 0; // while all the files are queued at once
    double stallMs = 0;      // while they are sent
    double busyMs = 0;       // the longest stretch of the UI thread's processor time while they are sent
    int complete = 0;
};

// The same files through curl, `lanes` processes at once.
Figures runCurl(const QString &url, const QString &cookie, const QStringList &paths, int lanes)
{
    // QProcess can be neither copied nor moved, so the vector holds pointers.
    std::vector<std::unique_ptr<QProcess>> processes;
    QElapsedTimer clock;
    clock.start();
    for (int lane = 0; lane < lanes; ++lane) {
        QStringList args;
        // File i goes to lane i % lanes: with 5 files and 2 lanes, lane 0 sends 0, 2 and 4, and
        // lane 1 sends 1 and 3.
        for (int i = lane; i < paths.size(); i += lanes) {
            // --next starts a fresh set of options, so form fields of one file don't leak into the
            // next; that is also why the options below are repeated for each file.
            if (!args.isEmpty())
                args << QStringLiteral("--next");
            // The body is discarded and the status code printed on a line of its own, which is
            // what the count of "200\n" below relies on.
            args << QStringLiteral("-s") << QStringLiteral("-o") << QStringLiteral("/dev/null") << QStringLiteral("-w")
                 << QStringLiteral("%{http_code}\n") << QStringLiteral("-H") << QStringLiteral("Cookie: ") + cookie
                 << QStringLiteral("-F") << QStringLiteral("res_id=%1").arg(i + 1) << QStringLiteral("-F")
                 << QStringLiteral("ufile=@%1;type=image/jpeg").arg(paths[i]) << url;
        }
        auto process = std::make_unique<QProcess>();
        process->start(QStringLiteral("curl"), args);
        processes.push_back(std::move(process));
    }
    Figures f;
    // Waiting in start order still ends with the slowest lane, since a process that has already
    // finished doesn't hold up the loop.
    for (auto &process : processes) {
        process->waitForFinished(-1);
        f.complete += int(process->readAllStandardOutput().count("200\n"));
    }
    f.seconds = double(clock.nsecsElapsed()) / 1e9;
    return f;
}

// Opens a service on its own record directory, queues the files and waits for a final status for
// each. Needs at least one path, because only a status update ends the last wait.
Figures runService(const QString &url, const QString &cookie, const QStringList &paths, const QString &records,
                   int round, qint64 size)
{
    TransferServiceOptions options;
    options.databaseDirectory = records;
    Figures f;
    std::unique_ptr<TransferService> opened;
    {
        // Opened as the program opens it, with the UI thread's event loop running meanwhile.
        EventLoopGapProbe meter;
        opened = QCoro::waitFor(TransferService::open(options));
        // Gives the probe's timer time to tick after the opening, so that a gap still running is
        // counted before it is read.
        spin(20);
        f.openStallMs = meter.longestWallMs();
    }
    TransferService &service = *opened;
    service.trackTasks();
    service.setHeaderProvider([cookie](const TransferTask &) {
        return std::optional<TransferPairs>(TransferPairs{{QStringLiteral("Cookie"), cookie}});
    });
    int ended = 0;
    QEventLoop done;
    // Subscribed before the first file is queued, so no final status can come too early to be
    // counted.
    auto sub = service.listenUpdates([&](const TransferUpdate &u) {
        const auto *s = std::get_if<TransferStatusUpdate>(&u);
        if (!s || !isFinalTransferStatus(s->status))
            return;
        // Failures count towards the end but not towards complete: with 200 files of which 3 fail,
        // the loop quits at ended 200 with complete 197.
        ++ended;
        f.complete += s->status == TransferStatus::complete;
        if (ended == paths.size())
            done.quit();
    });
    // The time covers queueing and sending, but not the opening above.
    QElapsedTimer clock;
    clock.start();
    EventLoopGapProbe meter;
    for (int i = 0; i < paths.size(); ++i) {
        const QFileInfo file(paths[i]);
        TransferTask t;
        // Unique within the run: the first file of round index 2 is "2-1".
        t.taskId = QStringLiteral("%1-%2").arg(round).arg(i + 1);
        t.url = url;
        t.fields = {{QStringLiteral("res_id"), QString::number(i + 1)}};
        t.fileField = QStringLiteral("ufile");
        // One size serves for all tasks because the files have identical content.
        t.headers = {{QStringLiteral("Known-Content-Length"), QString::number(size)}};
        t.baseDirectory = QStringLiteral("/");
        t.directory = file.path();
        t.filename = file.fileName();
        t.priority = 1;
        t.retries = 5;
        service.enqueue(t);
    }
    // The queueing's own stall is over once the timer has ticked again.
    const qint64 queued = meter.turns();
    // Sleeps until events arrive and handles them, until the turn count has moved on.
    while (meter.turns() == queued)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    f.queueStallMs = meter.longestWallMs();
    // Cleared only after the queueing figure is read, so the sending figures start from nothing.
    meter.reset();
    done.exec();
    f.seconds = double(clock.nsecsElapsed()) / 1e9;
    f.stallMs = meter.longestWallMs();
    f.busyMs = meter.longestBusyMs();
    return f;
}

} // namespace

// For example, arguments 40 8 3 mean 40 files of 8 MB over 3 rounds, 320 MB per side and round.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("qorb.*.debug=false"));
    const int files = argc > 1 ? std::atoi(argv[1]) : 200;
    const int megabytes = argc > 2 ? std::atoi(argv[2]) : 3;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    // Taken from default options, which runService also leaves unchanged in this respect, so both
    // sides run equally many uploads.
    const int lanes = TransferServiceOptions{}.maxParallel;

    QProcess server;
    server.setProgram(QStringLiteral(QORB_DEVSERVER_PATH));
    // Port 0 lets the system pick a free port; the server reports it on its output, read below.
    server.setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"),
                         QStringLiteral(QORB_DEVSERVER_DATA), QStringLiteral("--exit-with-stdin")});
    server.start();
    QByteArray line;
    // Output may come in pieces, so they are joined until a line is complete; 10 seconds without
    // output ends the wait.
    while (!line.contains('\n') && server.waitForReadyRead(10000))
        line += server.readAllStandardOutput();
    // Skips the five characters of "PORT ": "PORT 40123\n" gives 40123.
    const int port = line.mid(line.indexOf("PORT ") + 5).trimmed().toInt();
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    const QString url = base + kUploadPath;
    const QString cookie = signIn(base);

    QTemporaryDir dir;
    // Widened before multiplying, so the product isn't computed in int. 3 MB is 3145728 bytes.
    const QByteArray content(qsizetype(megabytes) * 1024 * 1024, 'q');
    QStringList paths;
    for (int i = 1; i <= files; ++i) {
        paths << dir.filePath(QStringLiteral("%1.jpg").arg(i));
        // Closed at the end of each pass, which flushes the content before an upload reads it.
        QFile f(paths.back());
        f.open(QIODevice::WriteOnly);
        f.write(content);
    }
    const double totalMb = double(files) * megabytes;

    std::printf("files: %d of %d MB (%.0f MB), %d uploads at once on both sides, %d rounds\n", files, megabytes,
                totalMb, lanes, rounds);
    std::vector<double> curlRate, serviceRate, ratio, stall, busy, openStall, queueStall, idleStall;
    for (int round = 0; round < rounds; ++round) {
        // Round index 0 starts with curl, 1 with the service, and so on, to even out effects of
        // going first.
        const bool serviceFirst = round % 2 == 1;
        Figures c, s;
        // A new directory per round keeps records of earlier rounds out of the opening time.
        const QString records = dir.filePath(QStringLiteral("records-%1").arg(round));
        if (serviceFirst)
            s = runService(url, cookie, paths, records, round, content.size());
        c = runCurl(url, cookie, paths, lanes);
        if (!serviceFirst)
            s = runService(url, cookie, paths, records, round, content.size());
        // The floor: the same timer with nothing else to do.
        double idle = 0;
        {
            EventLoopGapProbe meter;
            spin(1000);
            idle = meter.longestWallMs();
        }
        std::printf("round %d (%s first): curl %.2f s (%d ok), service %.2f s (%d ok), stall opening %.2f ms, "
                    "queueing %.2f ms, sending %.2f ms, idle %.2f ms\n",
                    round + 1, serviceFirst ? "service" : "curl", c.seconds, c.complete, s.seconds, s.complete,
                    s.openStallMs, s.queueStallMs, s.stallMs, idle);
        curlRate.push_back(totalMb / c.seconds);
        serviceRate.push_back(totalMb / s.seconds);
        // Times are divided the other way round from rates: curl 6 s and service 5 s give 1.2, so
        // above 1 the service is faster.
        ratio.push_back(c.seconds / s.seconds);
        stall.push_back(s.stallMs);
        busy.push_back(s.busyMs);
        openStall.push_back(s.openStallMs);
        queueStall.push_back(s.queueStallMs);
        idleStall.push_back(idle);
    }
    qorb::bench::printSpread("curl throughput", curlRate, "MB/s");
    qorb::bench::printSpread("transfer service throughput", serviceRate, "MB/s");
    qorb::bench::printSpread("throughput ratio service/curl", ratio, "");
    qorb::bench::printSpread("UI thread longest stall opening", openStall, "ms");
    qorb::bench::printSpread("UI thread longest stall queueing", queueStall, "ms");
    qorb::bench::printSpread("UI thread longest stall sending", stall, "ms");
    qorb::bench::printSpread("  its longest busy stretch (CPU)", busy, "ms");
    qorb::bench::printSpread("UI thread longest stall idle (floor)", idleStall, "ms");
    // Closing its standard input tells the server to exit, as --exit-with-stdin asked. It is
    // killed if still running after 3 seconds, and the last wait lets it end before the QProcess
    // is destroyed.
    server.closeWriteChannel();
    if (!server.waitForFinished(3000))
        server.kill();
    server.waitForFinished(3000);
    return 0;
}
