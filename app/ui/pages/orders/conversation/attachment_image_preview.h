#pragma once

// An image attachment loaded from the backend with the session cookie (only when the
// address is the backend's own): the picture at its own size, scaled down to the tile's
// width; while loading a progress circle with "Loading N%"; on failure "(Image not found)"
// with the reason. A press (or Space/Enter) toggles an overlay with the name and a zoom
// button that opens the picture full-screen. Without an address nothing is requested.

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <optional>

class FitLabel;
class NetworkImage;
class QLabel;
class QToolButton;
class ProgressSpinner;

class AttachmentImagePreviewWidget : public QWidget {
    Q_OBJECT
public:
    enum class State { loading, loaded, failed };

    AttachmentImagePreviewWidget(std::optional<QUrl> address, const QString &name, QWidget *parent = nullptr);

    State state() const;
    // "Loading 40%" while loading.
    QString loadingText() const;
    // The two texts of the failure: "(Image not found)" and the reason.
    QStringList errorTexts() const;
    bool isOverlayShown() const { return _overlay; }
    void toggleOverlay();
    QToolButton *zoomButton() const { return _zoom; }
    // Pushes the full-screen view.
    void openZoom();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _refresh();

    std::optional<QUrl> _address;
    QString _name;
    NetworkImage *_image = nullptr;
    QWidget *_loading;
    ProgressSpinner *_spinner;
    QLabel *_loadingText;
    QWidget *_failure;
    FitLabel *_errorTitle;
    FitLabel *_errorReason;
    QWidget *_band;
    FitLabel *_bandName;
    QToolButton *_zoom;
    bool _overlay = false;
};

// The full-screen view: the attachment's name as title over a zoomable, pannable picture
// on white, fetched with the same credentials as the preview.
class AttachmentZoomPage : public QWidget {
    Q_OBJECT
public:
    AttachmentZoomPage(const QUrl &address, const QString &name, QWidget *parent = nullptr);
    NetworkImage *loader() const { return _loader; }
    qreal zoom() const;

private:
    NetworkImage *_loader;
    class ZoomView *_view;
};
