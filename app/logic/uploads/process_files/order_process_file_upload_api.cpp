/*
 * Sends the three requests of the upload protocol over HTTP and turns the replies into values or
 * typed exceptions. Each endpoint builds a request carrying the session cookie, sends it through
 * the shared client with a size and time bound, and awaits finish(), which separates transfer
 * failures from backend answers and hands the latter to readReply(). A slot must be prepared
 * before it is uploaded, because the upload sends back the token and generation that prepare()
 * read.
 */
#include "logic/uploads/process_files/order_process_file_upload_api.h"

#include "logic/session/session_cookie.h"
#include "platform/bounded_reply.h"
#include "platform/network_access.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>

#include <QCoro/QCoroNetworkReply>

namespace {

Q_LOGGING_CATEGORY(lcUploadApi, "qorb.process_upload.api", QtWarningMsg)

using Code = OrderProcessFileUploadErrorCode;

[[noreturn]] void fail(Code code)
{
    throw OrderProcessFileUploadException(code);
}

// Decodes with the named charset, with UTF-8 for "application/json" without one, and with Latin-1
// otherwise. So "text/html" is read as Latin-1 and "text/html; charset=utf-8" as UTF-8. Bytes that
// are invalid in the chosen encoding give nothing, which readReply() reports as invalidResponse.
std::optional<QString> decodeBody(const QByteArray &contentType, const QByteArray &body)
{
    const QByteArray lower = contentType.toLower();
    const QList<QByteArray> parts = lower.split(';');
    QByteArray charset;
    // Starts at 1 because the first part is the media type, not a parameter.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray p = parts[i].trimmed();
        if (p.startsWith("charset="))
            charset = p.mid(8).trimmed().replace("\"", "");
    }
    std::optional<QStringDecoder> decoder;
    if (charset.isEmpty() && parts.value(0).trimmed() == "application/json")
        decoder.emplace(QStringDecoder::Utf8);
    else if (!charset.isEmpty())
        decoder.emplace(charset.constData());
    // An unknown charset name leaves an invalid decoder; it falls back to Latin-1, which maps
    // every byte to a character.
    if (!decoder || !decoder->isValid())
        decoder.emplace(QStringDecoder::Latin1);
    QString text = (*decoder)(body);
    if (decoder->hasError())
        return std::nullopt;
    return text;
}

} // namespace

// Held by shared_ptr, and each endpoint copies that pointer before its first await, so the
// settings outlive the API object while a request is still suspended.
struct HttpOrderProcessFileUploadApi::State {
    // Closed from code that may run inside one of its replies' signals: released, not deleted.
    std::unique_ptr<QNetworkAccessManager, qorb::ReleaseNetworkAccess> client;
    QUrl base;
    SessionIdProvider sessionId;
    std::chrono::milliseconds timeout;
    std::chrono::milliseconds replyTimeout;
    qint64 replyMaxBytes = 0;

    QNetworkRequest request(const QString &path)
    {
        // Asked for again on each request, so a renewed session is used from the next request on.
        // A missing provider, no id and an empty id all fail here, before anything is sent.
        const std::optional<QString> id = sessionId ? sessionId() : std::nullopt;
        if (!id || id->isEmpty())
            fail(Code::unauthenticated);
        QNetworkRequest r(base.resolved(QUrl(path)));
        r.setRawHeader("Cookie", SessionCookie::header(*id).toUtf8());
        // Manual in both directions: the client's cookie jar neither adds to the header set above
        // nor stores cookies from the reply.
        r.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        r.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        // Redirects are not followed, so the session cookie is not carried to another address. A
        // 302 reaches readReply() as a status outside 200 to 299 and ends in an exception.
        r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        r.setTransferTimeout(int(timeout.count()));
        return r;
    }
};

HttpOrderProcessFileUploadApi::HttpOrderProcessFileUploadApi(std::unique_ptr<QNetworkAccessManager> client,
    QUrl baseAddress, SessionIdProvider sessionId, std::chrono::milliseconds transferTimeout,
    std::chrono::milliseconds replyTimeout, qint64 replyMaxBytes) :
    _state(std::make_shared<State>())
{
    // The pointer is released and taken over by hand because the two unique_ptr types have
    // different deleters and do not convert.
    _state->client.reset(client.release());
    _state->base = std::move(baseAddress);
    _state->sessionId = std::move(sessionId);
    _state->timeout = transferTimeout;
    _state->replyTimeout = replyTimeout;
    _state->replyMaxBytes = replyMaxBytes;
}

HttpOrderProcessFileUploadApi::~HttpOrderProcessFileUploadApi() = default;

void HttpOrderProcessFileUploadApi::close()
{
    // Only the client goes; the rest of the state stays for suspended requests. Requests made
    // afterwards throw UploadTransportError from clientOf().
    _state->client.reset();
}

// The body must be a JSON object whatever the status, so an HTML page sent with a 502 is an
// invalidResponse. A 403 with {"error":"forbidden"} becomes forbidden, and an error text outside
// the table becomes invalidResponse.
Json HttpOrderProcessFileUploadApi::readReply(int status, const QByteArray &contentType, const QByteArray &body)
{
    const std::optional<QString> text = decodeBody(contentType, body);
    if (!text)
        fail(Code::invalidResponse);
    const std::optional<Json> parsed = qorb::json::tryParse(text->toUtf8());
    if (!parsed || !parsed->is_object())
        fail(Code::invalidResponse);
    if (status < 200 || status > 299) {
        const auto it = parsed->find("error");
        if (it == parsed->end() || it->is_null())
            fail(Code::invalidResponse);
        if (!it->is_string())
            throw UploadReplyTypeError("\"error\" is not a text");
        const std::string error = it->get<std::string>();
        const std::pair<const char *, Code> known[] = {{"not_found", Code::notFound}, {"forbidden", Code::forbidden},
            {"invalid_state", Code::invalidState}, {"invalid_request", Code::invalidRequest},
            {"invalid_upload", Code::invalidUpload}};
        for (const auto &[name, code] : known) {
            if (error == name)
                fail(code);
        }
        fail(Code::invalidResponse);
    }
    return *parsed;
}

namespace {

// Awaits the reply (owned here), read through `bounded`, and applies the reply rules.
QCoro::Task<Json> finish(QNetworkReply *raw, std::shared_ptr<qorb::BoundedBody> bounded)
{
    const qorb::OwnedReply reply(raw);
    co_await reply.get();
    using Stop = qorb::BoundedBody::Stop;
    // Tested before the reply's own error, so that the message names the limit that was hit.
    if (bounded->stop == Stop::deadline || bounded->stop == Stop::tooLarge) {
        const std::string why = bounded->stop == Stop::deadline
            ? "The reply did not arrive in time"
            : "The reply is larger than " + std::to_string(bounded->maxBytes) + " bytes";
        qCWarning(lcUploadApi).noquote() << "Request failed:" << QString::fromStdString(why);
        throw UploadTransportError(why);
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // An error status keeps its body (the backend's error code); any other error is the transfer's.
    const bool transferFailed = reply->error() != QNetworkReply::NoError && status.toInt() < 400;
    // No status means that no HTTP answer arrived. A 404 also sets the reply's error but goes on
    // to readReply(), while a connection that breaks after a 200 header is a transfer failure.
    if (!status.isValid() || bounded->stop == Stop::failed || transferFailed) {
        qCWarning(lcUploadApi).noquote() << "Request failed:" << reply->errorString();
        throw UploadTransportError(reply->errorString().toStdString());
    }
    // Taking in the remaining bytes can itself pass the size limit, hence the second test of the
    // stop reason.
    bounded->collectRest(reply.get());
    if (bounded->stop == Stop::tooLarge)
        throw UploadTransportError("The reply is larger than " + std::to_string(bounded->maxBytes) + " bytes");
    co_return HttpOrderProcessFileUploadApi::readReply(
        status.toInt(), reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), bounded->bytes);
}

QNetworkAccessManager &clientOf(const std::unique_ptr<QNetworkAccessManager, qorb::ReleaseNetworkAccess> &client)
{
    if (!client)
        throw UploadTransportError("The upload client is closed");
    return *client;
}

} // namespace

QCoro::Task<ExecutionSnapshot> HttpOrderProcessFileUploadApi::retrieve(qint64 lineId)
{
    auto state = _state;
    const QNetworkRequest request = state->request(QStringLiteral("/web/app/order_process_execution/%1").arg(lineId));
    QNetworkReply *reply = clientOf(state->client).get(request);
    auto bounded = qorb::boundReply(reply, state->replyTimeout, state->replyMaxBytes);
    const Json body = co_await finish(reply, std::move(bounded));
    co_return ExecutionSnapshot::fromJson(body);
}

QCoro::Task<PreparedSlot> HttpOrderProcessFileUploadApi::prepare(qint64 slotId)
{
    auto state = _state;
    QNetworkRequest request = state->request(QStringLiteral("/web/app/order_process_slot/%1/prepare").arg(slotId));
    request.setHeader(QNetworkRequest::ContentLengthHeader, 0);
    QNetworkReply *reply = clientOf(state->client).post(request, QByteArray());
    auto bounded = qorb::boundReply(reply, state->replyTimeout, state->replyMaxBytes);
    const Json body = co_await finish(reply, std::move(bounded));
    PreparedSlot prepared;
    prepared.slotId = slotId;
    // A missing or mistyped member throws UploadReplyTypeError, not a protocol exception, so it
    // carries no error code of its own.
    const auto token = body.find("token");
    if (token == body.end() || !token->is_string())
        throw UploadReplyTypeError("\"token\" is not a text");
    prepared.token = qorb::json::toQString(token->get<std::string>());
    const auto generation = body.find("generation");
    if (generation == body.end() || !generation->is_number_integer())
        throw UploadReplyTypeError("\"generation\" is not an integer");
    prepared.generation = generation->get<qint64>();
    co_return prepared;
}

QCoro::Task<UploadResult> HttpOrderProcessFileUploadApi::upload(PreparedSlot slot, QString filePath)
{
    auto state = _state;
    QNetworkRequest request = state->request(QStringLiteral("/web/app/order_process_slot/%1/upload").arg(slot.slotId));
    QNetworkAccessManager &client = clientOf(state->client);
    // Opened before the multipart is allocated, so a failed open leaves nothing to free. The error
    // is a plain runtime_error, neither a protocol nor a transport failure.
    auto file = std::make_unique<QFile>(filePath);
    if (!file->open(QIODevice::ReadOnly))
        throw std::runtime_error("Cannot read " + filePath.toStdString() + ": " + file->errorString().toStdString());

    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    auto field = [multipart](const char *name, const QByteArray &value) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"%1\"").arg(QLatin1String(name)));
        part.setBody(value);
        multipart->append(part);
    };
    field("token", slot.token.toUtf8());
    field("generation", QByteArray::number(slot.generation));
    QHttpPart filePart;
    QString fileName = QFileInfo(filePath).fileName();
    // Quotes and line breaks would end the quoted name or the header early; a file called a"b.jpg
    // is sent as ab.jpg.
    fileName.remove(QLatin1Char('"')).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    filePart.setHeader(QNetworkRequest::ContentDispositionHeader,
        QStringLiteral("form-data; name=\"ufile\"; filename=\"%1\"").arg(fileName));
    filePart.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    filePart.setHeader(QNetworkRequest::ContentLengthHeader, file->size());
    filePart.setBodyDevice(file.get());
    // setBodyDevice() does not take ownership, and the file is read while the request is being
    // sent. It therefore belongs to the multipart, which belongs to the reply once posted, and
    // finish() owns the reply, so all three are freed together.
    file.release()->setParent(multipart);
    multipart->append(filePart);

    QNetworkReply *reply = client.post(request, multipart);
    multipart->setParent(reply);
    // The reply's time is counted from the end of sending, so a large file on a slow line is not
    // cut off after the default 30 seconds. A stalled transfer is still ended by the request's
    // transfer timeout.
    auto bounded = qorb::boundReplyAfterSending(reply, state->replyTimeout, state->replyMaxBytes);
    const Json body = co_await finish(reply, std::move(bounded));
    const auto stateMember = body.find("state");
    // The value is only checked, not returned: even "pending" is a valid answer here, and the
    // caller learns the slot's real state by retrieving the execution again.
    if (stateMember == body.end() || !(*stateMember == "pending" || *stateMember == "uploaded"))
        fail(Code::invalidResponse);
    const auto generation = body.find("generation");
    if (generation == body.end() || !generation->is_number_integer())
        throw UploadReplyTypeError("\"generation\" is not an integer");
    co_return UploadResult{};
}
