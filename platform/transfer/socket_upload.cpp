#include "platform/transfer/socket_upload.h"

#include "platform/transfer/connection_pool.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QSslSocket>

#include <algorithm>
#include <climits>

namespace qorb {

namespace {

// The socket is topped up to this many unsent bytes, in blocks of this size.
constexpr qint64 kSocketFill = 1024 * 1024;
constexpr qint64 kBlock = 256 * 1024;
// An answer's head beyond this size is refused.
constexpr qsizetype kMaxAnswerHead = 64 * 1024;
// A kept connection must not have more than this of an answer's body left to read.
constexpr qint64 kMaxBodyToSkip = 64 * 1024;
constexpr int kReportIntervalMs = 100;

// Names inside a Content-Disposition header, escaped as browsers do.
QByteArray quoted(const QString &name)
{
    QByteArray out = name.toUtf8();
    out.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return '"' + out + '"';
}

bool isHeaderSafe(const QByteArray &text)
{
    return !text.contains('\r') && !text.contains('\n') && !text.contains('\0');
}

bool isTokenSafe(const QByteArray &name)
{
    if (name.isEmpty())
        return false;
    for (char c : name) {
        if (c <= ' ' || c >= 127 || c == ':')
            return false;
    }
    return true;
}

} // namespace

namespace {
// How many answer bounds a success body may take in all.
constexpr qint64 kBodyBoundFactor = 10;
} // namespace

SocketUpload::SocketUpload(const TransferJob &job, ConnectionPool *pool, QObject *parent)
    : QObject(parent), _job(job), _url(job.url), _pool(pool)
{
    _idle.setSingleShot(true);
    _idle.setInterval(int(job.timeout.count()));
    connect(&_idle, &QTimer::timeout, this, [this] {
        // A success body that stops coming is cut short, whatever its framing.
        if (_success)
            return _judgeBody(true, true);
        _fail(QStringLiteral("Transfer timed out"));
    });
    _answerDeadline.setSingleShot(true);
    _answerDeadline.setInterval(job.answerTimeout);
    connect(&_answerDeadline, &QTimer::timeout, this, [this] {
        // A success body still coming at its own bound is one that stopped, however it trickles.
        if (_success)
            return _judgeBody(true, true);
        _fail(QStringLiteral("No answer in time"));
    });
}

SocketUpload::~SocketUpload()
{
    if (_socket) {
        _socket->disconnect(this);
        _socket->abort();
    }
}

SocketUpload::Form SocketUpload::form(const TransferJob &job, const QByteArray &boundary)
{
    Form f;
    f.contentType = "multipart/form-data; boundary=\"" + boundary + '"';
    for (const auto &[name, value] : job.fields) {
        f.head += "--" + boundary + "\r\nContent-Disposition: form-data; name=" + quoted(name) + "\r\n\r\n" +
                  value.toUtf8() + "\r\n";
    }
    f.head += "--" + boundary + "\r\nContent-Disposition: form-data; name=" + quoted(job.fileField) +
              "; filename=" + quoted(job.filename) + "\r\nContent-Type: " + transferContentType(job.filename).toUtf8() +
              "\r\n\r\n";
    f.tail = "\r\n--" + boundary + "--\r\n";
    return f;
}

int SocketUpload::statusOf(const QByteArray &statusLine)
{
    // "HTTP/1.x NNN reason"
    if (!statusLine.startsWith("HTTP/1.") || statusLine.size() < 12 || statusLine[8] != ' ')
        return 0;
    const QByteArray code = statusLine.mid(9, 3);
    if (statusLine.size() > 12 && statusLine[12] != ' ')
        return 0;
    bool ok = false;
    const int status = code.toInt(&ok);
    return ok && status >= 100 && status <= 599 && code[0] != '+' ? status : 0;
}

qint64 SocketUpload::bodyLeftForReuse(const QByteArray &head, qint64 received)
{
    if (!head.startsWith("HTTP/1.1 "))
        return -1;
    const QList<QByteArray> lines = head.split('\n');
    const int status = statusOf(lines.front().trimmed());
    if (status < 200)
        return -1;
    qint64 length = -1;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &raw = lines[i];
        const qsizetype colon = raw.indexOf(':');
        // Folded or malformed lines are not worth reading further.
        if (colon <= 0 || raw[0] == ' ' || raw[0] == '\t')
            return -1;
        const QByteArray name = raw.left(colon).trimmed().toLower();
        const QByteArray value = raw.mid(colon + 1).trimmed();
        if (name == "transfer-encoding")
            return -1;
        if (name == "connection") {
            for (const QByteArray &token : value.split(',')) {
                if (token.trimmed().toLower() == "close")
                    return -1;
            }
        }
        if (name == "content-length") {
            if (value.isEmpty() || value.size() > 12
                || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return -1;
            const qint64 n = value.toLongLong();
            if (length >= 0 && n != length)
                return -1;
            length = n;
        }
    }
    if (status == 204 || status == 304)
        length = 0;
    if (length < 0 || received > length || length - received > kMaxBodyToSkip)
        return -1;
    return length - received;
}

void SocketUpload::start()
{
    const QString scheme = _url.scheme().toLower();
    if (!_url.isValid() || _url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return _finish({TransferAttempt::Kind::networkError, 0, QStringLiteral("Unsupported address"), {}});
    const QByteArray method = _job.method.toLatin1();
    if (!isTokenSafe(method))
        return _finish({TransferAttempt::Kind::networkError, 0, QStringLiteral("Invalid method"), {}});
    for (const auto &[name, value] : _job.headers) {
        if (!isTokenSafe(name) || !isHeaderSafe(value))
            return _finish({TransferAttempt::Kind::networkError, 0, QStringLiteral("Invalid header"), {}});
    }
    _file.setFileName(_job.filePath);
    if (!QFileInfo(_job.filePath).isFile() || !_file.open(QIODevice::ReadOnly))
        return _finish({TransferAttempt::Kind::fileError, 0, QStringLiteral("File not found: %1").arg(_job.filePath), {}});

    quint32 random[4];
    QRandomGenerator::system()->fillRange(random);
    _form = form(_job, "boundary_.oOo._" + QByteArray(reinterpret_cast<const char *>(random), sizeof random).toBase64());
    _total = _form.head.size() + _file.size() + _form.tail.size();

    _lastReport.start();
    _idle.start();
    _open(_pool ? _pool->take(_url) : nullptr);
}

void SocketUpload::_open(QTcpSocket *kept)
{
    const bool tls = _url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    QSslSocket *ssl = !kept && tls ? new QSslSocket(this) : nullptr;
    _reused = kept != nullptr;
    if (kept)
        kept->setParent(this);
    _socket = kept ? kept : ssl ? ssl : new QTcpSocket(this);
    connect(_socket, &QAbstractSocket::errorOccurred, this, [this] { _onBroken(_socket->errorString()); });
    connect(_socket, &QIODevice::readyRead, this, &SocketUpload::_onReadyRead);
    connect(_socket, &QAbstractSocket::disconnected, this,
            [this] { _onBroken(QStringLiteral("Connection closed before an answer")); });
    // Plain bytes written, also on an encrypted connection.
    connect(_socket, &QIODevice::bytesWritten, this, [this](qint64 bytes) {
        _written += bytes;
        _touch();
        if (_lastReport.elapsed() >= kReportIntervalMs || _written >= _total) {
            _lastReport.restart();
            Q_EMIT progress(std::clamp<qint64>(_written, 0, _total), _total);
        }
        _feed();
        if (_tailQueued && _written >= _total && !_answerDeadline.isActive() && !_done && !_success)
            _answerDeadline.start();
        // A success that came while the file still went out counts now that it is out.
        if (_success && !_done && _requestOut()) {
            if (!_answerDeadline.isActive())
                _answerDeadline.start();
            _judgeBody(false);
        }
    });
    if (kept)
        return _onConnected();
    const quint16 port = quint16(_url.port(tls ? 443 : 80));
    // Only a connected socket takes options: set earlier, this one is silently dropped.
    // Without it the small parts of the request (the form's head, its closing boundary, the
    // handshake's messages) wait for the server's acknowledgement of what went before.
    connect(_socket, &QAbstractSocket::connected, this,
            [this] { _socket->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
    if (ssl) {
        // The peer's certificate and host name are verified (the default for clients).
        connect(ssl, &QSslSocket::encrypted, this, &SocketUpload::_onConnected);
        ssl->connectToHostEncrypted(_url.host(), port);
    } else {
        connect(_socket, &QAbstractSocket::connected, this, &SocketUpload::_onConnected);
        _socket->connectToHost(_url.host(), port);
    }
}

void SocketUpload::_onBroken(const QString &error)
{
    // An answer already read decides; a server may close while the body is still sent.
    if (!_done)
        _onReadyRead();
    if (_done)
        return;
    if (_reused && !_heard) {
        // The server closed the kept connection as this request began: once more on a new one.
        _socket->disconnect(this);
        _socket->abort();
        _socket->deleteLater();
        _socket = nullptr;
        _file.seek(0);
        _queued = 0;
        _written = 0;
        _tailQueued = false;
        _answer.clear();
        _answerDeadline.stop();
        return _open(nullptr);
    }
    _fail(error);
}

void SocketUpload::abort()
{
    if (_socket)
        _socket->abort();
}

void SocketUpload::_onConnected()
{
    _touch();
    QByteArray host = QUrl::toAce(_url.host());
    if (host.contains(':'))
        host = '[' + host + ']';
    if (_url.port() != -1)
        host += ':' + QByteArray::number(_url.port());
    QByteArray path = _url.path(QUrl::FullyEncoded).toLatin1();
    if (path.isEmpty())
        path = "/";
    if (_url.hasQuery())
        path += '?' + _url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray head = _job.method.toLatin1() + ' ' + path + " HTTP/1.1\r\nHost: " + host +
                      "\r\nContent-Type: " + _form.contentType + "\r\nMIME-Version: 1.0\r\nContent-Length: " +
                      QByteArray::number(_total) + "\r\nAccept-Encoding: identity\r\n";
    for (const auto &[name, value] : _job.headers)
        head += name + ": " + value + "\r\n";
    head += "\r\n";
    // The request head is not counted as sent bytes.
    _written -= head.size();
    _socket->write(head);
    _socket->write(_form.head);
    _queued = _form.head.size();
    _feed();
}

void SocketUpload::_feed()
{
    if (_done || !_socket || _socket->state() != QAbstractSocket::ConnectedState || _tailQueued)
        return;
    while (_socket->bytesToWrite() < kSocketFill && !_file.atEnd()) {
        QByteArray &block = _freeBlock();
        block.resize(kBlock);
        const qint64 read = _file.read(block.data(), kBlock);
        if (read <= 0) {
            return _finish({TransferAttempt::Kind::fileError, 0,
                            QStringLiteral("File cannot be read: %1").arg(_job.filePath), {}});
        }
        block.resize(read);
        _socket->write(block);
        _queued += read;
    }
    if (_file.atEnd()) {
        if (_queued != _form.head.size() + _file.size())
            return _finish({TransferAttempt::Kind::fileError, 0, QStringLiteral("File changed while sent: %1").arg(_job.filePath), {}});
        _socket->write(_form.tail);
        _tailQueued = true;
    }
}

// The socket keeps a block written whole as it is, shared rather than copied, until it has
// sent it; a block no longer shared is read into again. Allocating a block per read instead
// made the allocator return and fault in pages for every block.
QByteArray &SocketUpload::_freeBlock()
{
    for (QByteArray &block : _blocks) {
        if (block.isDetached())
            return block;
    }
    return _blocks.emplace_back(kBlock, Qt::Uninitialized);
}

void SocketUpload::_onReadyRead()
{
    if (_done || !_socket)
        return;
    _touch();
    const QByteArray read = _socket->readAll();
    _heard = _heard || !read.isEmpty();
    if (_success) {
        _takeBody(read);
        return _judgeBody(false);
    }
    _answer += read;
    // Interim answers (1xx) are skipped; the first final status decides.
    for (;;) {
        const qsizetype end = _answer.indexOf("\r\n\r\n");
        if (end < 0) {
            if (_answer.size() > kMaxAnswerHead)
                _fail(QStringLiteral("Answer head too long"));
            return;
        }
        const QByteArray statusLine = _answer.left(_answer.indexOf("\r\n"));
        const int status = statusOf(statusLine);
        if (status == 0)
            return _fail(QStringLiteral("Malformed answer"));
        if (status >= 200 && status < 300)
            return _readSuccessBody(status, _answer.left(end), _answer.mid(end + 4));
        if (status >= 300) {
            // Reused only when the request went out whole: an early answer leaves it half sent.
            const bool sent = _tailQueued && _written >= _total && _socket->bytesToWrite() == 0;
            const qint64 bodyLeft = sent ? bodyLeftForReuse(_answer.left(end), _answer.size() - end - 4) : -1;
            TransferAttempt attempt{TransferAttempt::Kind::answered, status, QString(), QString()};
            attempt.sessionExpired = isSignInRedirect(QByteArrayView(_answer).first(end));
            return _finish(attempt, bodyLeft);
        }
        _answer.remove(0, end + 4);
    }
}

void SocketUpload::_readSuccessBody(int status, const QByteArray &head, const QByteArray &bodyStart)
{
    SuccessAnswer answer;
    answer.status = status;
    answer.head = head;
    const QList<QByteArray> lines = head.split('\n');
    QList<QByteArray> codings;
    QList<QByteArray> transferCodings;
    bool transferEncoded = false;
    bool chunked = false;
    qint64 length = -1;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = lines[i].left(colon).trimmed().toLower();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        if (name == "content-encoding") {
            codings << value;
        } else if (name == "transfer-encoding") {
            transferEncoded = true;
            // Transfer codings other than chunked are undone like content codings, after them.
            for (const QByteArray &coding : value.split(',')) {
                if (coding.trimmed().toLower() == "chunked")
                    chunked = true;
                else
                    transferCodings << coding;
            }
        } else if (name == "content-length" && length < 0) {
            bool ok = false;
            const qint64 declared = value.toLongLong(&ok);
            if (ok && declared >= 0)
                length = declared;
        }
    }
    // A transfer coding overrides the length; without chunked, the body ends with the connection.
    answer.framing = chunked ? Framing::chunked : !transferEncoded && length >= 0 ? Framing::length : Framing::close;
    answer.length = length;
    if (status == 204 || status == 205)
        answer.framing = Framing::none;
    answer.judge = CodedBodyJudge(codings + transferCodings);
    _success = std::move(answer);
    _answer.clear();
    // From the head on, the body is bounded by the wait without progress and by a bound of
    // its own, far past the answer's: a success that trickles past the answer's bound is
    // still read, one that trickles without end is not.
    _answerDeadline.stop();
    _answerDeadline.setInterval(int(std::min<qint64>(qint64(_job.answerTimeout.count()) * kBodyBoundFactor, INT_MAX)));
    // One that came while the file still goes out is bounded from when it is out.
    if (_requestOut())
        _answerDeadline.start();
    _takeBody(bodyStart);
    _judgeBody(false);
}

void SocketUpload::_takeBody(const QByteArray &bytes)
{
    SuccessAnswer &a = *_success;
    const qint64 before = a.received;
    a.received += bytes.size();
    switch (a.framing) {
    case Framing::none:
        break;
    case Framing::length:
        if (before < a.length)
            a.judge.feed(QByteArrayView(bytes).first(std::clamp<qint64>(a.length - before, 0, bytes.size())));
        break;
    case Framing::chunked:
        a.judge.feed(a.chunked.feed(bytes));
        break;
    case Framing::close:
        a.judge.feed(bytes);
        break;
    }
}

void SocketUpload::_judgeBody(bool ended, bool stalled)
{
    if (_done || !_success)
        return;
    const SuccessAnswer &a = *_success;
    bool complete = ended;
    if (a.framing == Framing::none)
        complete = true;
    else if (a.framing == Framing::length)
        complete = complete || a.received >= a.length;
    else if (a.framing == Framing::chunked)
        complete = complete || a.chunked.ended();
    const UploadAnswerVerdict verdict = a.judge.verdict(complete);
    if (verdict.kind == UploadAnswerVerdict::Kind::needMore)
        return;
    // A success counts once the whole declared body has arrived, or once the rest of it can no
    // longer change the verdict: an answer cut short, even one that reads as a success, may be
    // a failure whose end was lost; so may one whose chunked framing breaks (a proxy's page in
    // place of the chunks), and one that stops coming.
    if (verdict.kind == UploadAnswerVerdict::Kind::delivered) {
        if (a.framing == Framing::chunked && a.chunked.broken())
            return _finish({TransferAttempt::Kind::answered, a.status, QString(), QStringLiteral("a malformed answer")});
        const bool cutShort = (a.framing == Framing::length && a.received < a.length)
                              || (a.framing == Framing::chunked && !a.chunked.complete())
                              || (a.framing == Framing::close && stalled && a.received > 0);
        if (cutShort && !verdict.settled) {
            if (ended)
                _finish({TransferAttempt::Kind::answered, a.status, QString(), QStringLiteral("an answer cut short")});
            return;
        }
        // A success that came before the whole file went out stands once it has gone out; a
        // server that closes (or stops reading) before then cannot have stored the file.
        if (!_requestOut()) {
            if (ended)
                _finish({TransferAttempt::Kind::answered, a.status, QString(),
                         QStringLiteral("a success before the file went out")});
            return;
        }
    }
    // Reused only when the request went out whole: an early answer leaves it half sent.
    const bool sent = _socket && _tailQueued && _written >= _total && _socket->bytesToWrite() == 0;
    const qint64 bodyLeft = sent && !ended ? bodyLeftForReuse(a.head, a.received) : -1;
    TransferAttempt attempt{TransferAttempt::Kind::answered, a.status, QString(), verdict.refusal};
    attempt.sessionExpired = verdict.sessionExpired;
    _finish(attempt, bodyLeft);
}

bool SocketUpload::_requestOut() const
{
    return _socket && _tailQueued && _socket->bytesToWrite() == 0;
}

void SocketUpload::_touch()
{
    if (!_done)
        _idle.start();
}

void SocketUpload::_fail(const QString &error)
{
    // A success answer is judged by what arrived of its body.
    if (_success)
        return _judgeBody(true);
    _finish({TransferAttempt::Kind::networkError, 0, error, {}});
}

void SocketUpload::_finish(TransferAttempt attempt, qint64 keepBodyLeft)
{
    if (_done)
        return;
    _done = true;
    _idle.stop();
    _answerDeadline.stop();
    if (_socket) {
        _socket->disconnect(this);
        if (_pool && keepBodyLeft >= 0)
            _pool->give(_url, std::exchange(_socket, nullptr), keepBodyLeft);
        else
            _socket->abort();
    }
    _file.close();
    Q_EMIT finished(attempt);
}

} // namespace qorb
