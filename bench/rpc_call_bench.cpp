// Cost of one JSON-RPC call through the client against the development backend,
// beside the same request sent by a plain HTTP client loop. Run by hand:
//   bench_rpc_call_bench [calls per round] [rounds] [client|plain]
// With a third argument only that loop runs (for a profiler such as callgrind).
// The two loops alternate round by round; each figure is the median over the rounds.
// The split: this process's CPU time per call (the server runs in its own process),
// and the rest, which is waiting for the server and the loopback transport.
#include "logic/odoo/backend_rpc_client.h"
#include "platform/json.h"
#include "platform/logging.h"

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

QCoro::Task<Round> plainLoop(QString base, QString cookie, int count)
{
    QNetworkAccessManager nam;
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
        std::unique_ptr<QNetworkReply> reply(nam.post(request, body));
        co_await reply.get();
        const QByteArray bytes = reply->readAll();
        (void)qorb::json::tryParse(bytes);
    }
    co_return timer.done(count);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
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
                  QStringLiteral(QORB_DEVSERVER_DATA)});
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

    QCoro::waitFor(clientLoop(&client, 20)); // warm-up
    QCoro::waitFor(plainLoop(base, cookie, 20));
    std::vector<double> clientWall, clientCpu, plainWall, plainCpu;
    for (int r = 0; r < rounds; ++r) {
        const Round c = only == "plain" ? Round{} : QCoro::waitFor(clientLoop(&client, count));
        const Round p = only == "client" ? Round{} : QCoro::waitFor(plainLoop(base, cookie, count));
        clientWall.push_back(c.wall);
        clientCpu.push_back(c.cpu);
        plainWall.push_back(p.wall);
        plainCpu.push_back(p.cpu);
    }
    const double cw = median(clientWall), cc = median(clientCpu);
    const double pw = median(plainWall), pc = median(plainCpu);
    std::printf("calls: %d per round, %d rounds, medians per call\n", count, rounds);
    std::printf("                   wall      this process CPU   waiting (server, transport)\n");
    std::printf("client call:     %8.1f us   %8.1f us          %8.1f us\n", cw, cc, cw - cc);
    std::printf("plain HTTP call: %8.1f us   %8.1f us          %8.1f us\n", pw, pc, pw - pc);
    std::printf("client overhead: %8.1f us   %8.1f us CPU\n", cw - pw, cc - pc);
    std::printf("ratio client/plain: %.2f\n", cw / pw);
    server.terminate();
    server.waitForFinished(3000);
    return 0;
}
