// Cost of one JSON-RPC call through the client against the development backend,
// beside the same request sent by a plain HTTP client loop. Run by hand:
//   bench_rpc_call_bench [calls per round] [rounds] [client|plain]
// With a third argument only that loop runs (for a profiler such as callgrind); "bounded"
// is the plain loop reading its reply as the client does (deadline, size cap, read limit).
// The two loops take turns going first round by round; each figure is the median over the
// rounds with its spread. Both keep one network manager across the rounds.
// The split: this process's CPU time per call (the server runs in its own process),
// and the rest, which is waiting for the server and the loopback transport.
#include "logic/session/backend_rpc_client.h"
#include "platform/bounded_reply.h"
#include "platform/json.h"
#include "platform/logging.h"
#include "platform/network_timeouts.h"

#include "spread.h"

#include <QCoreApplication>
#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

Json statusCall()
{
    Json params = Json::object();
    params["model"] = "customer.status";
    params["method"] = "search_read";
    params["args"] = Json::array({Json::array()});
    params["kwargs"] = Json{{"fields", Json::array({"id", "code", "name"})}, {"context", {{"lang", "en_US"}}}};
    return params;
}

// Per call, in microseconds.
struct Round {
    double wall = 0;
    double cpu = 0;
};

double processCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// Times one loop of `count` calls.
class RoundTimer {
public:
    RoundTimer() : _cpu(processCpuNs()) { _wall.start(); }
    Round done(int count) const
    {
        return {double(_wall.nsecsElapsed()) / count / 1000.0, (processCpuNs() - _cpu) / count / 1000.0};
    }

private:
    QElapsedTimer _wall;
    double _cpu;
};

QCoro::Task<Round> clientLoop(BackendRpcClient *client, int count)
{
    const RoundTimer timer;
    for (int i = 0; i < count; ++i)
        co_await client->callModelMethod(statusCall());
    co_return timer.done(count);
}

// `bounded`: the reply is read as the client reads it (deadline, size cap, read-buffer limit).
QCoro::Task<Round> plainLoop(QNetworkAccessManager *nam, QString base, QString cookie, int count, bool bounded = false)
{
    const RoundTimer timer;
    for (int i = 0; i < count; ++i) {
        // Any client builds and writes out its request each time.
        Json envelope = Json::object();
        envelope["jsonrpc"] = "2.0";
        envelope["method"] = "call";
        envelope["params"] = statusCall();
        envelope["id"] = "0000000000000000000000000000000000000000";
        const QByteArray body = qorb::json::dump(envelope);
        QNetworkRequest request(QUrl(base + QStringLiteral("/web/dataset/call_kw")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        request.setRawHeader("Cookie", cookie.toUtf8());
        std::unique_ptr<QNetworkReply> reply(nam->post(request, body));
        if (bounded) {
            const auto read = qorb::boundReply(reply.get(), qorb::kRpcRequestTimeout, qorb::kRpcReplyMaxBytes);
            co_await reply.get();
            read->collectRest(reply.get());
            (void)qorb::json::tryParse(read->bytes);
            continue;
        }
        co_await reply.get();
        const QByteArray bytes = reply->readAll();
        (void)qorb::json::tryParse(bytes);
    }
    co_return timer.done(count);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qorb::installLoggingDefaults(false); // as the program runs: no debug lines
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
    const QByteArray only = argc > 3 ? QByteArray(argv[3]) : QByteArray();

    QProcess server;
    server.start(QStringLiteral(QORB_DEVSERVER_PATH),
                 {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"),
                  QStringLiteral(QORB_DEVSERVER_DATA), QStringLiteral("--exit-with-stdin")});
    if (!server.waitForStarted() || !server.waitForReadyRead(10000)) {
        std::fprintf(stderr, "devserver did not start\n");
        return 1;
    }
    const QByteArray line = server.readAllStandardOutput();
    const int port = line.mid(line.indexOf("PORT ") + 5).trimmed().toInt();
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);

    BackendRpcClient client(base);
    QCoro::waitFor(client.signIn(QStringLiteral("demo@qorb.example"), QStringLiteral("demo")));
    const QString cookie = BackendRpcClient::buildCookieHeader(client.currentSession(), QString());

    QNetworkAccessManager nam;
    QCoro::waitFor(clientLoop(&client, 20)); // warm-up
    QCoro::waitFor(plainLoop(&nam, base, cookie, 20));
    std::vector<double> clientWall, clientCpu, plainWall, plainCpu, ratio, boundedCpu;
    for (int r = 0; r < rounds; ++r) {
        Round c, p;
        // A breakdown, first in each round: the plain loop reading its reply as the client does.
        if (only.isEmpty() || only == "bounded")
            boundedCpu.push_back(QCoro::waitFor(plainLoop(&nam, base, cookie, count, true)).cpu);
        if (only == "bounded")
            continue;
        const auto runClient = [&] { c = only == "plain" ? Round{} : QCoro::waitFor(clientLoop(&client, count)); };
        const auto runPlain = [&] { p = only == "client" ? Round{} : QCoro::waitFor(plainLoop(&nam, base, cookie, count)); };
        if (r % 2 == 0) {
            runClient();
            runPlain();
        } else {
            runPlain();
            runClient();
        }
        clientWall.push_back(c.wall);
        clientCpu.push_back(c.cpu);
        plainWall.push_back(p.wall);
        plainCpu.push_back(p.cpu);
        if (p.wall > 0)
            ratio.push_back(c.wall / p.wall);
    }
    using qorb::bench::printSpread;
    using qorb::bench::spreadOf;
    std::printf("calls: %d per round, %d rounds, per call (this process's CPU; the rest of the wall time is the wait "
                "for the server and the loopback)\n",
                count, rounds);
    printSpread("client call, wall", clientWall, "us");
    printSpread("client call, this process CPU", clientCpu, "us");
    printSpread("plain HTTP call, wall (floor)", plainWall, "us");
    printSpread("plain HTTP call, this process CPU", plainCpu, "us");
    printSpread("ratio client/plain, wall", ratio, "");
    printSpread("plain, read as the client reads, CPU", boundedCpu, "us");
    std::printf("client overhead (medians): %.1f us wall, %.1f us CPU\n",
                spreadOf(clientWall).median - spreadOf(plainWall).median,
                spreadOf(clientCpu).median - spreadOf(plainCpu).median);
    server.closeWriteChannel();
    if (!server.waitForFinished(3000))
        server.kill();
    server.waitForFinished(3000);
    return 0;
}
