#pragma once

// Usage:
//   auto *picture = new NetworkImage(this);
//   picture->setAccessibleName(product.name);
//   picture->setSessionCookie(true);         // attachments of the backend
//   picture->setUrl(address);
// Loads a picture from an http(s) address and draws it (covering or fitting its box).
// While loading it shows the placeholder with a progress bar (0 % while the size is
// unknown); a failure, a time-out, an answer over the size cap or bytes that are no
// picture leave the placeholder. The session cookie is only sent to the backend's own
// scheme, host and port. The picture is decoded to cover the widget's size (or the decode
// box) and kept in the shared picture cache; one too large to decode fails as "not a picture".

#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <chrono>

class QNetworkReply;

class NetworkImage : public QWidget {
    Q_OBJECT
public:
    enum class State { empty, loading, loaded, failed };
    enum class Fit { cover, contain };

    static constexpr qint64 kMaxBytes = 20 * 1024 * 1024;
    static constexpr std::chrono::milliseconds kTimeout{15'000};

    explicit NetworkImage(QWidget *parent = nullptr);
    ~NetworkImage() override;

    void setUrl(const QString &url);
    QString url() const { return _url.toString(); }
    void setSessionCookie(bool send) { _sendCookie = send; }
    void setFit(Fit fit);
    // Time allowed without any data from the server.
    void setTimeout(std::chrono::milliseconds timeout) { _timeout = timeout; }
    void setMaxBytes(qint64 bytes) { _maxBytes = bytes; }
    // Size (device pixels) the picture is decoded to cover, for a loader that is not shown
    // itself; by default the widget's own size.
    void setDecodeBox(QSize box) { _decodeBox = box; }
    QSize decodeBox() const;

    State state() const { return _state; }
    int progress() const { return _progress; }
    // Whether the server stated the size, so that progress() means something.
    bool progressKnown() const { return _progressKnown; }
    // Why the last load failed ("HTTP 404", "not a picture", ...); empty otherwise.
    QString errorText() const { return _error; }
    QImage image() const { return _image; }

    static void clearCache();

Q_SIGNALS:
    void stateChanged(NetworkImage::State state);
    void progressChanged(int percent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _setState(State state);
    void _fail(const QString &why);
    void _finished();
    QString _cacheKey(bool withCookie) const;

    QUrl _url;
    bool _sendCookie = false;
    Fit _fit = Fit::cover;
    std::chrono::milliseconds _timeout = kTimeout;
    qint64 _maxBytes = kMaxBytes;
    State _state = State::empty;
    int _progress = 0;
    bool _progressKnown = false;
    QString _error;
    QImage _image;
    QPointer<QNetworkReply> _reply;
    QString _pendingKey;
    QSize _pendingBox;
    QSize _decodeBox;
};
