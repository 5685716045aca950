#pragma once

// The guide screens shown before a capture block: the guide (HTML, a picture, "View guide"
// and "View video", "Next") and the video screen (HTML, a video, "Initiate"), and the two
// full-screen views they open: the PDF guide ("{title} Instructions") and the guide video
// ("{title} Video"). Shared by the photo step page and the retake photo page.

#include "logic/drafts/order_wizard_data.h"
#include "ui/widgets/step_press_gate.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QStackedLayout;
class HtmlView;

namespace qorb::media {
class PdfPages;
}

// Backend HTML with every element centred and lists padded 10 px left and right.
HtmlView *guideHtmlView(const QString &html, const QString &accessibleName);

// A picture from base64 text, decoded at the size it is shown (the whole height it is
// given, aspect kept) within a memory budget; nothing is drawn for text that is no picture
// or a picture too large to decode.
class GuidePicture : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kMaxEncodedBytes = 16 * 1024 * 1024;

    explicit GuidePicture(const QString &base64, QWidget *parent = nullptr);
    bool hasPicture() const { return !_bytes.isEmpty(); }
    QImage shown() const { return _image; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _decode();
    QByteArray _bytes;
    QImage _image;
};

class CaptureGuideScreen : public QWidget {
    Q_OBJECT
public:
    // `keyed`: Next carries its control key.
    CaptureGuideScreen(const OrderWizardDataStep &block, std::function<void()> onNext, bool keyed = true,
                       QWidget *parent = nullptr);
};

class CaptureVideoScreen : public QWidget {
    Q_OBJECT
public:
    // `keyed`: Initiate carries its control key.
    CaptureVideoScreen(const OrderWizardDataStep &block, std::function<void()> onInitiate, bool keyed = true,
                       QWidget *parent = nullptr);
    // Shown by the guide's Next: Initiate, in its place, takes presses once the screen has
    // been seen (StepPressGate).
    void shownByPress() { _gate.shownByPress(); }

private:
    StepPressGate _gate;
};

// "{title} Instructions": the PDF at `address`, fetched again on every opening (capped
// at 32 MiB) and opened in the guide check before it shows, in a zoomable viewer scrolling
// through its pages; a message when it cannot be fetched or read, is beyond the check's
// limits, or the media module is missing. Zoom is relative to the pages fitted to the view.
class GuideDocumentView : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kMaxBytes = 32 * 1024 * 1024;
    enum class State { loading, ready, failed };

    GuideDocumentView(const QString &title, const QString &address, QWidget *parent = nullptr);

    State state() const { return _state; }
    // The pages once the bytes have arrived.
    qorb::media::PdfPages *document() const { return _pages; }
    QString failure() const { return _failure; }

Q_SIGNALS:
    void stateChanged(GuideDocumentView::State state);

private:
    static QCoro::Task<void> _load(QPointer<GuideDocumentView> self, QString address);
    static QCoro::Task<void> _show(QPointer<GuideDocumentView> self, QByteArray bytes);
    void _open(QByteArray bytes);
    void _fail(const QString &why);
    void _zoom(double factor);
    // "Zoom in" greyed at the cap, "Zoom out" at the fit.
    void _updateZoomButtons();

    State _state = State::loading;
    QString _title;
    QString _failure;
    QStackedLayout *_stack;
    QLabel *_message;
    QPushButton *_zoomIn = nullptr;
    QPushButton *_zoomOut = nullptr;
    qorb::media::PdfPages *_pages = nullptr;
};

// "{title} Video": the video at `address` in the video player.
class GuideVideoView : public QWidget {
    Q_OBJECT
public:
    GuideVideoView(const QString &title, const QString &address, QWidget *parent = nullptr);
};

// Opens either view as a dismissible dialog over `context`, not awaited.
void openGuideDocument(QWidget *context, const OrderWizardDataStep &block);
void openGuideVideo(QWidget *context, const OrderWizardDataStep &block);
