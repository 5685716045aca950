/*
 * Runs the development backend as a child process and talks to it over loopback HTTP. The
 * constructor starts it and blocks until it has printed its port, from which baseUrl() builds the
 * address for later requests. Control routes go through control(), which throws on a failed
 * request; model calls go through rpc(), which hands the answer back for its caller to judge.
 * signIn() yields the cookie text that callKw() needs. Each request blocks its caller but keeps
 * the thread's Qt events running.
 */
#include "devserver_fixture.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <stdexcept>

DevServer &DevServer::shared()
{
    // Built on first use and destroyed at program exit, so the tests of one program share its
    // state unless they call reset().
    static DevServer server;
    return server;
}

DevServer::DevServer()
{
    _process = std::make_unique<QProcess>();
    _process->setProgram(QStringLiteral(QORB_DEVSERVER_PATH));
    // The port argument 0 leaves the choice to the server, so the real port has to be read from
    // its output below.
    _process->setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"),
                            QStringLiteral(QORB_DEVSERVER_DATA), QStringLiteral("--exit-with-stdin")});
    // Its error output is not shared with the test program, so a crashed test leaves no open pipe.
    _process->setStandardErrorFile(QProcess::nullDevice());
    _process->start();
    if (!_process->waitForStarted(10000))
        throw std::runtime_error("devserver did not start");
    QByteArray line;
    // Output can arrive in pieces, so it is gathered up to the first newline; the port has to be
    // in what was read by then. Each wait has its own 10 s limit.
    while (!line.contains('\n')) {
        if (!_process->waitForReadyRead(10000))
            throw std::runtime_error("devserver printed no port");
        line += _process->readAllStandardOutput();
    }
    const auto start = line.indexOf("PORT ");
    if (start < 0)
        throw std::runtime_error("devserver printed no port line");
    // For "PORT 43121\n" start is 0 and the newline is at 10, so 10 - 0 - 5 = 5 characters are
    // taken after the prefix: "43121". Trimming also removes a carriage return.
    _port = line.mid(start + 5, line.indexOf('\n', start) - start - 5).trimmed().toInt();
}

DevServer::~DevServer()
{
    // Asks the process to end and kills it after 3 s; the second wait collects a killed process
    // before the QProcess object goes.
    if (_process && _process->state() != QProcess::NotRunning) {
        _process->terminate();
        if (!_process->waitForFinished(3000))
            _process->kill();
        _process->waitForFinished(3000);
    }
}

QString DevServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(_port);
}

// Any method but "GET" is sent as a POST, and a GET ignores the body. An HTTP error status counts
// as a network error here and throws, while a successful answer that is not JSON comes back as a
// null Json.
Json DevServer::control(const char *method, const QString &path, const Json &body)
{
    QNetworkAccessManager nam;
    QNetworkRequest request(QUrl(baseUrl() + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(10000);
    QNetworkReply *reply = QByteArray(method) == "GET" ? nam.get(request) : nam.post(request, qorb::json::dump(body));
    // The local loop turns until the reply finishes, so timers and sockets of this thread still
    // run meanwhile; the transfer timeout keeps a stalled reply from holding it forever.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray bytes = reply->readAll();
    const bool ok = reply->error() == QNetworkReply::NoError;
    reply->deleteLater();
    if (!ok)
        throw std::runtime_error(("devserver control failed: " + path).toStdString());
    return qorb::json::tryParse(bytes).value_or(Json());
}

void DevServer::reset() { control("POST", QStringLiteral("/__control/reset")); }
void DevServer::clearLog() { control("POST", QStringLiteral("/__control/log/clear")); }
void DevServer::expireSessions() { control("POST", QStringLiteral("/__control/expire_sessions")); }
void DevServer::fault(const Json &description) { control("POST", QStringLiteral("/__control/fault"), description); }
void DevServer::receiptLag(int reads)
{
    control("POST", QStringLiteral("/__control/receipt_lag"), Json{{"reads", reads}});
}
void DevServer::setExecution(const Json &execution)
{
    control("POST", QStringLiteral("/__control/execution"), execution);
}

std::vector<Json> DevServer::log()
{
    const Json entries = control("GET", QStringLiteral("/__control/log"));
    std::vector<Json> result;
    if (entries.is_array()) {
        for (const auto &e : entries)
            result.push_back(e);
    }
    return result;
}

std::vector<Json> DevServer::requestsTo(const QString &path)
{
    std::vector<Json> result;
    // Each entry is taken by value because the parsed body is added to it; a body that does not
    // parse gives a null "json".
    for (Json entry : log()) {
        if (qorb::json::toQString(entry.value("path", std::string())) != path)
            continue;
        entry["json"] = qorb::json::tryParse(QByteArray::fromStdString(entry.value("body", std::string())))
                            .value_or(Json());
        result.push_back(std::move(entry));
    }
    return result;
}

Json DevServer::mediaUploads()
{
    return control("GET", QStringLiteral("/__control/media_uploads"));
}

// The reply's error state is not checked: a failed or unparsable answer gives a null Json, and the
// callers decide from the content whether the call worked.
std::pair<Json, QByteArray> DevServer::rpc(const QString &path, const Json &params, const QString &cookie)
{
    QNetworkAccessManager nam;
    QNetworkRequest request(QUrl(baseUrl() + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    if (!cookie.isEmpty())
        request.setRawHeader("Cookie", cookie.toLatin1());
    request.setTransferTimeout(10000);
    const Json body = Json{{"jsonrpc", "2.0"}, {"method", "call"}, {"params", params}, {"id", 1}};
    QNetworkReply *reply = nam.post(request, qorb::json::dump(body));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray setCookie = reply->rawHeader("Set-Cookie");
    const Json answer = qorb::json::tryParse(reply->readAll()).value_or(Json());
    reply->deleteLater();
    return {answer, setCookie};
}

QString DevServer::signIn(const QString &login, const QString &password)
{
    Json params = Json::object();
    params["db"] = "bcqi-fhsw";
    params["login"] = qorb::json::toStd(login);
    params["password"] = qorb::json::toStd(password);
    const QByteArray setCookie = rpc(QStringLiteral("/web/session/authenticate"), params).second;
    // Everything from the first semicolon on is attributes: "session_id=abc; Path=/" has it at 14,
    // so "session_id=abc" is returned, ready to be sent as a Cookie header. A header that starts
    // otherwise or has no semicolon counts as a failed sign-in.
    const auto end = setCookie.indexOf(';');
    if (!setCookie.startsWith("session_id=") || end < 0)
        throw std::runtime_error("devserver sign-in failed");
    return QString::fromLatin1(setCookie.left(end));
}

Json DevServer::callKw(const QString &cookie, const char *model, const char *method, Json args, Json kwargs)
{
    Json params = Json::object();
    params["model"] = model;
    params["method"] = method;
    params["args"] = std::move(args);
    params["kwargs"] = std::move(kwargs);
    const Json answer = rpc(QStringLiteral("/web/dataset/call_kw"), params, cookie).first;
    // A JSON-RPC error answer carries no "result", so it ends here with the whole answer in the
    // exception text.
    if (!answer.is_object() || !answer.contains("result"))
        throw std::runtime_error("devserver call failed: " + answer.dump());
    return answer["result"];
}
