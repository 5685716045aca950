// Cost of one JSON-RPC call through the client against the development backend,
// beside the same request sent by a plain HTTP client loop. Run by hand.
#include "logic/odoo/backend_rpc_client.h"
#include "platform/json.h"

#include <QCoreApplication>
#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>

#include <cstdio>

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

QCoro::Task<double> clientLoop(BackendRpcClient *client, int count)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i)
        co_await client->callModelMethod(statusCall());
    co_return double(timer.nsecsElapsed()) / count / 1000.0;
}

QCoro::Task<double> plainLoop(QString base, QString cookie, int count)
{
    QNetworkAccessManager nam;
    Json envelope = Json::object();
    envelope["jsonrpc"] = "2.0";
    envelope["method"] = "call";
    envelope["params"] = statusCall();
    envelope["id"] = "0000000000000000000000000000000000000000";
    const QByteArray body = qorb::json::dump(envelope);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        QNetworkRequest request(QUrl(base + QStringLiteral("/web/dataset/call_kw")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        request.setRawHeader("Cookie", cookie.toUtf8());
        std::unique_ptr<QNetworkReply> reply(nam.post(request, body));
        co_await reply.get();
        const QByteArray bytes = reply->readAll();
        (void)qorb::json::tryParse(bytes);
    }
    co_return double(timer.nsecsElapsed()) / count / 1000.0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 500;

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
    const double viaClient = QCoro::waitFor(clientLoop(&client, count));
    const double plain = QCoro::waitFor(plainLoop(base, cookie, count));
    std::printf("calls: %d\n", count);
    std::printf("client call:      %8.1f us\n", viaClient);
    std::printf("plain HTTP call:  %8.1f us\n", plain);
    std::printf("ratio client/plain: %.2f\n", viaClient / plain);
    server.terminate();
    server.waitForFinished(3000);
    return 0;
}
