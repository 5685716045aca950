#include "platform/transfer/transfer_engine.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

namespace qorb {

namespace {

// Names inside a Content-Disposition header, escaped as browsers do.
QByteArray quoted(const QString &name)
{
    QByteArray out = name.toUtf8();
    out.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return '"' + out + '"';
}

void addTextPart(QHttpMultiPart *multi, const QString &name, const QString &value)
{
    QHttpPart part;
    part.setRawHeader("Content-Disposition", "form-data; name=" + quoted(name));
    part.setBody(value.toUtf8());
    multi->append(part);
}

} // namespace

TransferEngine::TransferEngine(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<TransferAttempt>();
}

TransferEngine::~TransferEngine()
{
    for (const auto &reply : std::as_const(_replies)) {
        if (reply) {
            reply->disconnect(this);
            reply->abort();
        }
    }
}

QNetworkAccessManager *TransferEngine::network()
{
    if (!_network) {
        _network = new QNetworkAccessManager(this);
        _network->setCookieJar(nullptr);
        _network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    return _network;
}

void TransferEngine::start(const TransferJob &job)
{
    auto file = std::make_unique<QFile>(job.filePath);
    if (!QFileInfo(job.filePath).isFile() || !file->open(QIODevice::ReadOnly)) {
        emit finished(job.taskId, {TransferAttempt::Kind::fileError, 0,
                                   QStringLiteral("File not found: %1").arg(job.filePath)});
        return;
    }
    auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const auto &[name, value] : job.fields)
        addTextPart(multi, name, value);
    QHttpPart filePart;
    filePart.setRawHeader("Content-Disposition",
                          "form-data; name=" + quoted(job.fileField) + "; filename=" + quoted(job.filename));
    // Looked up here: the first look-up loads the type database, too slow for the UI thread.
    filePart.setRawHeader("Content-Type", transferContentType(job.filename).toUtf8());
    filePart.setBodyDevice(file.get());
    file.release()->setParent(multi);
    multi->append(filePart);

    QNetworkRequest request{QUrl(job.url)};
    request.setTransferTimeout(int(job.timeout.count()));
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto &[name, value] : job.headers)
        request.setRawHeader(name, value);

    QNetworkReply *reply = network()->sendCustomRequest(request, job.method.toLatin1(), multi);
    multi->setParent(reply);
    _replies.insert(job.taskId, reply);

    const QString taskId = job.taskId;
    auto lastReport = std::make_shared<QElapsedTimer>();
    lastReport->start();
    connect(reply, &QNetworkReply::uploadProgress, this, [this, taskId, lastReport](qint64 sent, qint64 total) {
        if (total <= 0 || (sent < total && lastReport->elapsed() < 100))
            return;
        lastReport->restart();
        emit progress(taskId, sent, total);
    });
    connect(reply, &QNetworkReply::finished, this, [this, taskId, reply] {
        reply->deleteLater();
        _replies.remove(taskId);
        TransferAttempt attempt;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid()) {
            attempt.httpStatus = status.toInt();
        } else {
            attempt.kind = TransferAttempt::Kind::networkError;
            attempt.error = reply->error() == QNetworkReply::OperationCanceledError
                                ? QStringLiteral("Transfer timed out")
                                : reply->errorString();
        }
        emit finished(taskId, attempt);
    });
}

} // namespace qorb
