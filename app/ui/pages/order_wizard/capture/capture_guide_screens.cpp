/*
 * Shows guidance ahead of a photo capture: a guide screen and a video screen, plus the PDF and
 * video views that the guide screen's buttons open as dialogs. Optional parts of the step data
 * decide which widgets are built, and callbacks carry the user onward. The PDF view has the
 * longest path: _load fetches the bytes, _show tests them, _open builds the pages, and a callback
 * marks them ready. A refusal or error at one of these steps ends in _fail. Its state leaves
 * loading only once, for ready or failed, and the zoom controls depend on it.
 */
#include "ui/pages/order_wizard/capture/capture_guide_screens.h"

#include "flavors/flavor.h"
#include "logic/session/session_cookie.h"
#include "logic/utils/image_utils.h"
#include "logic/utils/picture_decoder.h"
#include "platform/bounded_reply.h"
#include "platform/detached_task.h"
#include "platform/network_access.h"
#include "platform/translations.h"
#include "ui/media/guide_document_check.h"
#include "ui/media/media_loader.h"
#include "ui/modals/open_dialog.h"
#include "ui/pages/order_wizard/capture/media_overlay.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/fit_label.h"
#include "ui/widgets/html_view.h"
#include "ui/widgets/progress_spinner.h"
#include "ui/widgets/video_player_widget.h"
#include "ui/widgets/view_kit.h"

#include <QCoro/QCoroNetworkReply>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

Q_LOGGING_CATEGORY(lcGuide, "qorb.wizard.capture.guide")

namespace {

constexpr char32_t filePdf = 0xF1C1;
constexpr char32_t circlePlay = 0xF144;
constexpr char32_t chevronRight = 0xF054;
constexpr char32_t camera = 0xF030;
constexpr char32_t xmark = 0xF00D;

QNetworkAccessManager &network()
{
    return *qorb::plainNetworkAccess();
}

QPushButton *wideButton(const QString &key, char32_t icon, const QString &text)
{
    auto *b = new QPushButton;
    b->setObjectName(key);
    AppTheme::setTextWithIcon(b, icon, text, AppTheme::tokens().onBrand);
    b->setAccessibleName(text);
    AppTheme::setRole(b, "primary");
    b->setMinimumHeight(48);
    return b;
}

// A button whose label wraps to at most two lines.
QPushButton *guideButton(const QString &key, char32_t icon, const QString &text)
{
    auto *b = new QPushButton;
    b->setObjectName(key);
    b->setAccessibleName(text);
    AppTheme::setRole(b, "secondary");
    auto *layout = new QHBoxLayout(b);
    layout->setContentsMargins(12, 6, 12, 6);
    auto *glyph = ViewKit::glyph(icon, 18, AppTheme::tokens().brand);
    layout->addWidget(glyph);
    auto *label = new FitLabel(text);
    label->setFit(2, 11, 15);
    label->setAlignment(Qt::AlignCenter);
    // Lets clicks on the words pass through to the button beneath.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(label, 1);
    // A push button takes its size hint from its own text, which is empty here, and not from the
    // layout inside, so the room is given outright.
    b->setMinimumSize(200, 52);
    return b;
}

// The top bar of a full-screen view: a title fitted to one line (elided past that) and a close button.
QWidget *viewBar(QWidget *view, const QString &title)
{
    auto *bar = ViewKit::filled(AppTheme::tokens().surfaceMuted);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(16, 8, 8, 8);
    auto *heading = new FitLabel(title);
    heading->setObjectName(QStringLiteral("guide-view-title"));
    heading->setFit(1, 14, 20);
    heading->setWeight(QFont::DemiBold);
    layout->addWidget(heading, 1);
    auto *close = new QPushButton;
    close->setObjectName(QStringLiteral("guide-view-close"));
    AppTheme::setTextWithIcon(close, xmark, qorb::tr(QStringLiteral("Close")), AppTheme::tokens().text);
    close->setAccessibleName(qorb::tr(QStringLiteral("Close")));
    QObject::connect(close, &QPushButton::clicked, view, [view] { closeDialog(view); });
    layout->addWidget(close);
    return bar;
}

// Sets a minimum size, not a full-screen state: 40 px less than the window each way, so a window
// of 1280 x 800 gives 1240 x 760. Without a context the fallback is 1200 x 660.
void fullScreen(QWidget *view, QWidget *context)
{
    const QWidget *window = context ? context->window() : nullptr;
    view->setMinimumSize(window ? window->size() - QSize(40, 40) : QSize(1200, 660));
}

} // namespace

HtmlView *guideHtmlView(const QString &html, const QString &accessibleName)
{
    auto *view = new HtmlView;
    // The style sheet comes before setHtml because a QTextDocument applies its default sheet only
    // to content set afterwards.
    view->document()->setDefaultStyleSheet(QStringLiteral(
        "p, h1, h2, h3, h4, h5, h6, div, li, span, table { text-align: center; }"
        " ul, ol { margin-left: 10px; margin-right: 10px; }"));
    view->setHtml(html);
    view->setAccessibleName(accessibleName);
    view->setFrameShape(QFrame::NoFrame);
    return view;
}

GuidePicture::GuidePicture(const QString &base64, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("guide-picture"));
    // Checks the text's length before decoding it. Base64 turns 3 bytes into 4 characters: 16 MiB
    // is 16777216 bytes, the limit comes to 22369621 + 4 = 22369625 characters, and a picture of
    // exactly 16 MiB takes 22369624, so the added 4 leaves room for the last padded group. Longer
    // text leaves _bytes empty and nothing is drawn.
    if (base64.size() <= kMaxEncodedBytes * 4 / 3 + 4) {
        if (auto bytes = ImageUtils::getImageBytesOrNull(base64))
            _bytes = std::move(*bytes);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    AppTheme::markDecorative(this);
}

// The encoded bytes are kept and decoded anew for each size, since the final size is not known at
// construction.
void GuidePicture::resizeEvent(QResizeEvent *)
{
    _decode();
}

void GuidePicture::_decode()
{
    // Dropped first, so a failed or skipped decode leaves no picture of an earlier size behind.
    _image = QImage();
    if (_bytes.isEmpty() || width() <= 0 || height() <= 0)
        return;
    _image = PictureDecoder::decode(_bytes, size().boundedTo(QSize(PictureDecoder::kMaxSide, PictureDecoder::kMaxSide)));
    if (_image.isNull())
        qCWarning(lcGuide) << "Guide picture not shown: not a picture, or too large";
    update();
}

void GuidePicture::paintEvent(QPaintEvent *)
{
    if (_image.isNull())
        return;
    QPainter p(this);
    // Fits the picture into the widget and centres it. A 400 x 300 image in an 800 x 450 widget is
    // drawn at 600 x 450, starting at x = (800 - 600) / 2 = 100.
    const QSize drawn = _image.size().scaled(size(), Qt::KeepAspectRatio);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRect(QPoint((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn), _image);
}

CaptureGuideScreen::CaptureGuideScreen(const OrderWizardDataStep &block, std::function<void()> onNext, bool keyed,
                                       QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("order-step-media-guide"));
    ViewKit::filled(Qt::white, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 16);
    layout->setSpacing(12);
    if (block.guideInfoHtml && !block.guideInfoHtml->isEmpty()) {
        auto *html = guideHtmlView(*block.guideInfoHtml, qorb::tr(QStringLiteral("Guide")));
        html->setObjectName(QStringLiteral("order-step-media-guide-html"));
        html->setMaximumHeight(220);
        layout->addWidget(html);
    }
    // Added even when the step has no picture: the empty widget takes the spare height and keeps
    // the buttons at the bottom.
    auto *picture = new GuidePicture(block.guideInfoImage.value_or(QString()));
    layout->addWidget(picture, 1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    // The click handlers run after the constructor has returned, when the referenced block may be
    // gone, so they hold copies.
    const OrderWizardDataStep copy = block;
    if (block.guideInfoUrlManual && !block.guideInfoUrlManual->isEmpty()) {
        auto *guide = guideButton(QStringLiteral("order-step-media-view-guide"), filePdf,
                                  qorb::tr(QStringLiteral("View guide")));
        connect(guide, &QPushButton::clicked, this, [this, copy] { openGuideDocument(this, copy); });
        row->addWidget(guide);
    }
    if (block.guideInfoUrlVideo && !block.guideInfoUrlVideo->isEmpty()) {
        auto *video = guideButton(QStringLiteral("order-step-media-view-video"), circlePlay,
                                  qorb::tr(QStringLiteral("View video")));
        connect(video, &QPushButton::clicked, this, [this, copy] { openGuideVideo(this, copy); });
        row->addWidget(video);
    }
    row->addStretch(1);
    layout->addLayout(row);
    auto *next = wideButton(keyed ? QStringLiteral("order-step-media-guide-continue") : QString(), chevronRight,
                            qorb::tr(QStringLiteral("Next")).toUpper());
    connect(next, &QPushButton::clicked, this, [onNext] {
        if (onNext)
            onNext();
    });
    layout->addWidget(next);
}

CaptureVideoScreen::CaptureVideoScreen(const OrderWizardDataStep &block, std::function<void()> onInitiate, bool keyed,
                                       QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("order-step-media-video"));
    ViewKit::filled(Qt::white, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 16);
    layout->setSpacing(12);
    if (block.guideHtml && !block.guideHtml->isEmpty()) {
        auto *html = guideHtmlView(*block.guideHtml, qorb::tr(QStringLiteral("Guide")));
        html->setObjectName(QStringLiteral("order-step-media-video-html"));
        html->setMaximumHeight(160);
        layout->addWidget(html);
    }
    if (block.guideVideo && !block.guideVideo->isEmpty()) {
        const auto address = guideAddress(*block.guideVideo, F::backendBaseUrl());
        if (!address)
            qCWarning(lcGuide) << "Guide video address refused";
        auto *video = new VideoPlayerWidget(address ? address->toString() : QString());
        video->setObjectName(QStringLiteral("order-step-media-video-player"));
        layout->addWidget(video, 1);
    } else {
        layout->addStretch(1);
    }
    auto *initiate = wideButton(keyed ? QStringLiteral("order-step-media-guide-initiate-capture") : QString(), camera,
                                qorb::tr(QStringLiteral("Initiate")).toUpper());
    connect(initiate, &QPushButton::clicked, this, [this, onInitiate] {
        // The callback is tested first, so take() is not called on the gate when there is nothing
        // to start.
        if (onInitiate && _gate.take())
            onInitiate();
    });
    layout->addWidget(initiate);
}

GuideDocumentView::GuideDocumentView(const QString &title, const QString &address, QWidget *parent)
    : QWidget(parent), _title(title), _stack(new QStackedLayout), _message(new QLabel)
{
    setObjectName(QStringLiteral("order-step-media-guide-document"));
    setWindowTitle(title);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(viewBar(this, title));
    auto *zoomRow = new QHBoxLayout;
    zoomRow->setContentsMargins(16, 4, 16, 4);
    zoomRow->addStretch(1);
    // Both buttons come from one loop, and the factor alone tells which field each is stored in.
    // Zooming out divides by the 1.25 that zooming in multiplies by, so within the limits one step
    // in and one step out cancel each other.
    for (const auto &[key, text, factor] :
         {std::tuple{"guide-zoom-out", qorb::tr(QStringLiteral("Zoom out")), 1 / 1.25},
          std::tuple{"guide-zoom-in", qorb::tr(QStringLiteral("Zoom in")), 1.25}}) {
        auto *b = new QPushButton(text);
        b->setObjectName(QString::fromLatin1(key));
        b->setAccessibleName(text);
        const double f = factor;
        connect(b, &QPushButton::clicked, this, [this, f] { _zoom(f); });
        zoomRow->addWidget(b);
        (f > 1 ? _zoomIn : _zoomOut) = b;
    }
    // Nothing to zoom before the pages show.
    _zoomIn->setEnabled(false);
    _zoomOut->setEnabled(false);
    layout->addLayout(zoomRow);
    auto *spinnerBox = new QWidget;
    auto *spinnerLayout = new QVBoxLayout(spinnerBox);
    spinnerLayout->addWidget(new ProgressSpinner(40), 0, Qt::AlignCenter);
    // The first widget in the stack is its current one, so the spinner stays up until _fail or the
    // settled callback switches pages.
    _stack->addWidget(spinnerBox);
    _message->setObjectName(QStringLiteral("guide-document-message"));
    _message->setAlignment(Qt::AlignCenter);
    _message->setWordWrap(true);
    _message->setFont(AppTheme::font(16));
    _stack->addWidget(_message);
    layout->addLayout(_stack, 1);
    auto *zoomIn = new QShortcut(QKeySequence::ZoomIn, this);
    connect(zoomIn, &QShortcut::activated, this, [this] { _zoom(1.25); });
    auto *zoomOut = new QShortcut(QKeySequence::ZoomOut, this);
    connect(zoomOut, &QShortcut::activated, this, [this] { _zoom(1 / 1.25); });
    // Comes last because a QCoro task runs at once up to its first wait: a refused address reaches
    // _fail inside this constructor, which needs the stack and the message in place. stateChanged
    // is then emitted before a caller can connect, so read state() after construction as well.
    qorb::runDetached(_load(this, address), QStringLiteral("guide document"));
}

// Multiplies the current zoom and clamps it: from 1.0, a step in gives 1.25 if the cap allows it,
// while a step out would give 0.8 and stays at 1.0. std::clamp needs maxZoom() to be at least 1.0.
void GuideDocumentView::_zoom(double factor)
{
    // The keyboard shortcuts come here even while the buttons are disabled, so the state is tested
    // again. _pages would not do as a test: it is set before the pages are ready and stays set
    // after an unreadable PDF.
    if (_state != State::ready)
        return;
    // Relative to the pages fitted to the view, from the fit up to the cap.
    _pages->setZoom(std::clamp(_pages->zoom() * factor, 1.0, _pages->maxZoom()));
    _updateZoomButtons();
}

void GuideDocumentView::_updateZoomButtons()
{
    const bool ready = _state == State::ready && _pages;
    // Steps of 1.25 reach the ends exactly, clamped; the margin only absorbs rounding.
    constexpr double margin = 1e-9;
    _zoomIn->setEnabled(ready && _pages->zoom() < _pages->maxZoom() - margin);
    _zoomOut->setEnabled(ready && _pages->zoom() > 1.0 + margin);
}

// Static, with a QPointer and the address by value, because the view can be closed while the
// coroutine waits; a plain this or a reference could then dangle. After a wait, self is tested
// before it is used again.
QCoro::Task<void> GuideDocumentView::_load(QPointer<GuideDocumentView> self, QString address)
{
    const std::optional<QUrl> url = guideAddress(address, F::backendBaseUrl());
    if (!url) {
        self->_fail(QStringLiteral("address refused"));
        co_return;
    }
    const QNetworkRequest request =
        SessionCookie::resourceRequest(*url, SessionCookie::mayCarry(*url), std::chrono::milliseconds(20'000));
    // The deleter covers every way out of the coroutine. It uses deleteLater because a reply must
    // not be deleted directly while it is still signalling.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(network().get(request),
                                                                    [](QNetworkReply *r) { r->deleteLater(); });
    QNetworkReply *r = reply.get();
    const auto body = qorb::boundReply(r, std::chrono::seconds(60), kMaxBytes);
    co_await r;
    body->collectRest(r);
    if (!self)
        co_return;
    // Is 0 when no response came, so a lost connection is reported as "network error", while a 404
    // is reported as "HTTP 404". The size cap is tested first and wins over an error that the
    // reply may carry too.
    const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (body->stop == qorb::BoundedBody::Stop::tooLarge)
        self->_fail(QStringLiteral("over the size cap"));
    else if (body->stop != qorb::BoundedBody::Stop::none || r->error() != QNetworkReply::NoError)
        self->_fail(status >= 400 ? QStringLiteral("HTTP %1").arg(status) : QStringLiteral("network error"));
    else
        co_await _show(self, std::move(body->bytes));
}

QCoro::Task<void> GuideDocumentView::_show(QPointer<GuideDocumentView> self, QByteArray bytes)
{
    // The marker may stand anywhere in the first 1024 bytes, so a PDF with some bytes ahead of its
    // header is accepted.
    if (!bytes.left(1024).contains("%PDF-")) {
        self->_fail(QStringLiteral("not a PDF"));
        co_return;
    }
    // Has to pass before _open, which uses the factory without testing it.
    if (!qorb::media::factory()) {
        self->_fail(QStringLiteral("no PDF viewer"));
        co_return;
    }
    // Opened and rendered once elsewhere first: a document that would take this program's
    // memory or time is refused there, the same on every screen.
    const qorb::media::GuideCheck check = co_await qorb::media::checkGuideDocument(bytes, self.data());
    if (!self)
        co_return;
    if (!check.accepted) {
        self->_fail(check.failure);
        co_return;
    }
    self->_open(std::move(bytes));
}

void GuideDocumentView::_open(QByteArray bytes)
{
    const qorb::media::MediaFactory *media = qorb::media::factory();
    _pages = media->createPdfPages(std::move(bytes), nullptr);
    QWidget *view = _pages->widget();
    view->setObjectName(QStringLiteral("guide-document-pages"));
    view->setAccessibleName(_title);
    _stack->addWidget(view);
    // Acts on the first outcome only: once the state has left loading, later reports are ignored.
    // The state is set before _updateZoomButtons, which reads it, and the signal goes last, when
    // listeners find everything in place.
    _pages->onSettled([this, view](qorb::media::PdfPages::Status status) {
        if (_state != State::loading)
            return;
        if (status == qorb::media::PdfPages::Status::ready) {
            _state = State::ready;
            _stack->setCurrentWidget(view);
            _updateZoomButtons();
            emit stateChanged(_state);
        } else {
            _fail(QStringLiteral("unreadable PDF"));
        }
    });
}

// The reason goes to the log and to failure(); the user sees one general message whatever
// happened. The zoom buttons need no change, because they are enabled only in the ready state and
// _fail is not called from there.
void GuideDocumentView::_fail(const QString &why)
{
    qCWarning(lcGuide).noquote() << "Guide document not shown:" << why;
    _failure = why;
    _state = State::failed;
    _message->setText(qorb::tr(QStringLiteral("Unable to load the guide. Please try again later.")));
    _message->setAccessibleName(_message->text());
    _stack->setCurrentWidget(_message);
    emit stateChanged(_state);
}

// A refused address gives the player an empty one, so the view still opens with its title and
// close button.
GuideVideoView::GuideVideoView(const QString &title, const QString &address, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("order-step-media-guide-video"));
    setWindowTitle(title);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(viewBar(this, title));
    const auto url = guideAddress(address, F::backendBaseUrl());
    auto *video = new VideoPlayerWidget(url ? url->toString() : QString());
    video->setObjectName(QStringLiteral("guide-video-player"));
    layout->addWidget(video, 1);
}

void openGuideDocument(QWidget *context, const OrderWizardDataStep &block)
{
    // A step titled "Left foot" gives "Left foot Instructions" in English; a missing title is
    // filled in as an empty string.
    const QString title = qorb::tr(QStringLiteral("{title} Instructions"), {{QStringLiteral("title"), block.title.value_or(QString())}});
    auto *view = new GuideDocumentView(title, block.guideInfoUrlManual.value_or(QString()));
    fullScreen(view, context);
    qorb::runDetached(openDialog<QVariant>(context, view, {.isDismissible = true}), QStringLiteral("guide document"));
}

void openGuideVideo(QWidget *context, const OrderWizardDataStep &block)
{
    const QString title = qorb::tr(QStringLiteral("{title} Video"), {{QStringLiteral("title"), block.title.value_or(QString())}});
    auto *view = new GuideVideoView(title, block.guideInfoUrlVideo.value_or(QString()));
    fullScreen(view, context);
    qorb::runDetached(openDialog<QVariant>(context, view, {.isDismissible = true}), QStringLiteral("guide video"));
}
