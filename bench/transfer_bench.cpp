// Photo uploads through the transfer service against the development backend, beside
// curl sending the same files one after another, and the longest stall of the UI thread
// meanwhile beside the same timer left idle. Run by hand: bench_transfer_bench [files] [MB].
#include "platform/json.h"
#include "platform/transfer/transfer_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace qorb;

namespace {

const QString kUploadPath = QStringLiteral("/web/app/order_line_media/upload");

// Longest gap between ticks of a 1 ms timer while `work` runs its course.
struct StallMeter {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;

    StallMeter()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        clock.start();
        timer.start();
    }
    double longestMs() const { return double(longest) / 1e6; }
};

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("qorb.*.debug=false"));
    const int files = argc > 1 ? std::atoi(argv[1]) : 200;
    const int megabytes = argc > 2 ? std::atoi(argv[2]) : 3;

    QProcess server;
    server.setProgram(QStringLiteral(QORB_DEVSERVER_PATH));
    server.setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"),
                         QStringLiteral(QORB_DEVSERVER_DATA), QStringLiteral("--exit-with-stdin")});
    server.start();
    QByteArray line;
    while (!line.contains('\n') && server.waitForReadyRead(10000))
        line += server.readAllStandardOutput();
    const int port = line.mid(line.indexOf("PORT ") + 5).trimmed().toInt();
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    const QString url = base + kUploadPath;
    const QString cookie = signIn(base);

    QTemporaryDir dir;
    const QByteArray content(qsizetype(megabytes) * 1024 * 1024, 'q');
    for (int i = 1; i <= files; ++i) {
        QFile f(dir.filePath(QStringLiteral("%1.jpg").arg(i)));
        f.open(QIODevice::WriteOnly);
        f.write(content);
    }
    const double totalMb = double(files) * megabytes;

    // Floor: curl, one upload after another on one connection.
    QStringList curlArgs;
    for (int i = 1; i <= files; ++i) {
        if (i > 1)
            curlArgs << QStringLiteral("--next");
        curlArgs << QStringLiteral("-s") << QStringLiteral("-o") << QStringLiteral("/dev/null") << QStringLiteral("-H")
                 << QStringLiteral("Cookie: ") + cookie << QStringLiteral("-F") << QStringLiteral("res_id=%1").arg(i)
                 << QStringLiteral("-F") << QStringLiteral("ufile=@%1;type=image/jpeg").arg(dir.filePath(QStringLiteral("%1.jpg").arg(i)))
                 << url;
    }
    QElapsedTimer clock;
    clock.start();
    QProcess curl;
    curl.start(QStringLiteral("curl"), curlArgs);
    curl.waitForFinished(-1);
    const double curlSeconds = double(clock.nsecsElapsed()) / 1e9;

    // Idle floor of the stall meter.
    double idleStall = 0;
    {
        StallMeter idle;
        spin(1000);
        idleStall = idle.longestMs();
    }

    TransferServiceOptions options;
    options.databaseDirectory = dir.filePath(QStringLiteral("records"));
    TransferService service(options);
    service.trackTasks();
    service.setHeaderProvider([cookie](const TransferTask &) {
        return std::optional<TransferPairs>(TransferPairs{{QStringLiteral("Cookie"), cookie}});
    });
    int ended = 0;
    int complete = 0;
    QEventLoop done;
    auto sub = service.listenUpdates([&](const TransferUpdate &u) {
        const auto *s = std::get_if<TransferStatusUpdate>(&u);
        if (!s || !isFinalTransferStatus(s->status))
            return;
        ++ended;
        complete += s->status == TransferStatus::complete;
        if (ended == files)
            done.quit();
    });
    clock.restart();
    QElapsedTimer enqueueClock;
    enqueueClock.start();
    for (int i = 1; i <= files; ++i) {
        TransferTask t;
        t.taskId = QString::number(i);
        t.url = url;
        t.fields = {{QStringLiteral("res_id"), t.taskId}};
        t.fileField = QStringLiteral("ufile");
        t.headers = {{QStringLiteral("Known-Content-Length"), QString::number(content.size())}};
        t.baseDirectory = QStringLiteral("/");
        t.directory = dir.path();
        t.filename = QStringLiteral("%1.jpg").arg(i);
        t.priority = 1;
        t.retries = 5;
        service.enqueue(t);
    }
    const double enqueueMs = double(enqueueClock.nsecsElapsed()) / 1e6;
    StallMeter meter;
    done.exec();
    const double serviceSeconds = double(clock.nsecsElapsed()) / 1e9;

    std::printf("files: %d of %d MB (%.0f MB)\n", files, megabytes, totalMb);
    std::printf("curl, one after another: %8.2f s  %8.1f MB/s (exit %d)\n", curlSeconds, totalMb / curlSeconds,
                curl.exitCode());
    std::printf("transfer service:        %8.2f s  %8.1f MB/s (%d of %d complete)\n", serviceSeconds,
                totalMb / serviceSeconds, complete, files);
    std::printf("throughput ratio service/curl: %.2f\n", curlSeconds / serviceSeconds);
    std::printf("queuing %d tasks on the UI thread: %.2f ms (%.3f ms each)\n", files, enqueueMs, enqueueMs / files);
    std::printf("UI thread longest stall while sending: %.2f ms (idle floor %.2f ms)\n", meter.longestMs(), idleStall);
    server.closeWriteChannel();
    if (!server.waitForFinished(3000))
        server.kill();
    server.waitForFinished(3000);
    return 0;
}
