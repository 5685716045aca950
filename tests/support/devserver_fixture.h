#pragma once

#include "platform/json.h"

#include <QProcess>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

// Starts the development backend on a free loopback port for one test program.
class DevServer {
public:
    // The shared server of this test program (started on first use).
    static DevServer &shared();

    DevServer();
    ~DevServer();

    int port() const { return _port; }
    QString baseUrl() const;

    // Control routes.
    void reset();
    void clearLog();
    void expireSessions();
    // kind: rpc_error, error_no_data, expired, garbage, html, truncated, drop, delay, hang,
    // bad_cookie, no_session_cookie, status, no_length; "reply" answers "status" with "body"
    // (of "content_type", default application/json) instead of serving the request, "rewrite"
    // serves the request, then answers the same way; "flood" answers "body" followed by
    // letters and digits that do not compress, "content_length" bytes in all (chunked with
    // "declare_length": false).
    void fault(const Json &description);
    // A retaken photo's line media shows its upload only after `reads` reads that list it.
    void receiptLag(int reads);
    // One order line's execution ({"line_id", "state", "steps"}) from now on, until reset.
    void setExecution(const Json &execution);
    // Logged requests: {"method","path","headers","body"}; "body" is the raw text.
    std::vector<Json> log();
    // Logged requests to one path, with their bodies parsed (key order kept) under "json".
    std::vector<Json> requestsTo(const QString &path);
    // Photo uploads per "res_id": {"<id>": {"count", "uploads": [...]}}.
    Json mediaUploads();
    // Signs in and answers the "session_id=<id>" cookie text.
    QString signIn(const QString &login, const QString &password);
    // A model call on the session of `cookie` (from signIn), as another workstation signed in
    // with the same login makes it; answers the call's result, throws on an error answer.
    Json callKw(const QString &cookie, const char *model, const char *method, Json args,
                Json kwargs = Json::object());

private:
    Json control(const char *method, const QString &path, const Json &body = Json::object());
    // Posts a JSON-RPC call; answers the reply's body and its Set-Cookie header.
    std::pair<Json, QByteArray> rpc(const QString &path, const Json &params, const QString &cookie = {});
    std::unique_ptr<QProcess> _process;
    int _port = 0;
};
