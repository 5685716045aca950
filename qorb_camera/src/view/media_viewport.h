#pragma once

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <optional>

class QNetworkAccessManager;

namespace qorb::camera {

// Draws an image scaled to fit inside the widget, centred, without cropping.
class FittedImage : public QWidget {
    Q_OBJECT
public:
    explicit FittedImage(QWidget *parent = nullptr);
    void setImage(QImage image);
    const QImage &image() const { return _image; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage _image;
};

// The pending photo on a plain surface, with the step's reference image above it.
class MediaViewport : public QWidget {
    Q_OBJECT
public:
    explicit MediaViewport(QWidget *parent = nullptr);

    // The photo file, or none for the plain surface; an unreadable file leaves the layer empty.
    void setPhoto(const std::optional<QString> &file);
    // The reference image: a network address or an application asset; none hides it.
    void setOverlay(const std::optional<QString> &overlay, bool isNetwork);

    FittedImage *preview() const { return _preview; }
    FittedImage *overlay() const { return _overlay; }
    // A network overlay is being read or decoded.
    bool overlayLoading() const { return _overlayLoading; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void _loadPreview();
    static QCoro::Task<void> _decodePreview(QPointer<MediaViewport> self, QString file, QSize box);
    void _loadNetworkOverlay(const QString &address);
    static QCoro::Task<void> _decodeOverlay(QPointer<MediaViewport> self, QByteArray bytes, QSize shown,
                                            QString source);

    FittedImage *_preview;
    FittedImage *_overlay;
    std::optional<QString> _photo;
    QSize _previewSize;
    bool _decoding = false; // a preview is being decoded off the UI thread
    QString _overlaySource;
    bool _overlayLoading = false;
    QPointer<QNetworkAccessManager> _network;
};

} // namespace qorb::camera
