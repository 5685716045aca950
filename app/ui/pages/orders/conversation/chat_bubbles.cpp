/*
 * Builds the message bubbles from nested Qt layouts and small custom-painted widgets. The base
 * constructor decides from the session who wrote the message, then lays out date, body and avatar;
 * the subclass constructor afterwards builds its attachment content and hands it to
 * setAttachmentPanel, which joins it to the bubble's lower edge. Attachment paths are resolved
 * through attachmentAddress before a tile, a preview or the browser uses them. Opening one runs as
 * a detached coroutine that fetches a token first, so it does not depend on the bubble staying
 * alive.
 */
#include "ui/pages/orders/conversation/chat_bubbles.h"

#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"
#include "logic/utils/backend_url.h"
#include "logic/utils/image_utils.h"
#include "platform/detached_task.h"
#include "platform/translation_key.h"
#include "platform/translations.h"
#include "ui/pages/orders/conversation/attachment_image_preview.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/fit_label.h"
#include "ui/widgets/html_view.h"
#include "ui/widgets/url_launcher.h"

#include <QAbstractTextDocumentLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSvgRenderer>
#include <QTextDocument>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcChat, "qorb.ui.chat")

namespace {

// The values are ARGB. The leading FF makes each colour opaque, and fromRgba is the call that
// keeps that byte.
const QColor kOwnBubble = QColor::fromRgba(0xFFD7FFD8);
const QColor kMakerBubble = QColor::fromRgba(0xFFE5E5E5);
const QColor kPanel = QColor::fromRgba(0xFFD3D3D3);
const QColor kTile = QColor::fromRgba(0xFFB8B8B8);
const QColor kDateGrey = QColor::fromRgba(0xFF9E9E9E);
constexpr int kSideSpace = 40;
constexpr qreal kRadius = 10;
constexpr char32_t kCheck = 0xF00C;
constexpr char32_t kArrows = 0xF021;

// A filled box with rounded top corners, and rounded bottom corners when asked.
class RoundedBox : public QWidget {
public:
    RoundedBox(const QColor &color, bool roundTop, bool roundBottom, QWidget *parent = nullptr)
        : QWidget(parent), _color(color), _top(roundTop), _bottom(roundBottom)
    {
    }
    QColor color() const { return _color; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Starts from a fully rounded shape and lays a plain rectangle over the half whose corners
        // must be square. For a box 40 high without rounded top, the rectangle covers 0 to 20 and
        // so fills the two upper corners.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(_color);
        const QRectF box = rect();
        QPainterPath path;
        // The rectangles overlap the rounded shape. Under the default odd-even rule the overlap
        // would be cut out as a hole; the winding rule fills the union.
        path.setFillRule(Qt::WindingFill);
        path.addRoundedRect(box, kRadius, kRadius);
        // Square corners where the next part continues.
        if (!_top)
            path.addRect(box.adjusted(0, 0, 0, -box.height() / 2));
        if (!_bottom)
            path.addRect(box.adjusted(0, box.height() / 2, 0, 0));
        p.drawPath(path);
    }

private:
    QColor _color;
    bool _top;
    bool _bottom;
};

// The 64 by 64 avatar: the maker's logo, or the customer's picture.
class AvatarView : public QWidget {
public:
    AvatarView(bool fromClient, ChatBubble::Avatar kind, QWidget *parent) : QWidget(parent)
    {
        setFixedSize(64, 64);
        AppTheme::markDecorative(this);
        // The maker's side never reads the logged-in partner, so the logo also appears when there
        // is none.
        if (!fromClient) {
            _logo = true;
            return;
        }
        // Without a partner neither the logo flag nor a picture is set, and paintEvent draws just
        // the empty white circle.
        const auto &partner = odoo().loggedInPartner().value();
        if (!partner)
            return;
        // The company picture needs a commercial partner; if there is none, the partner's own
        // picture is used even for Avatar::company.
        const QString avatar = kind == ChatBubble::Avatar::company && partner->commercialPartner
                                   ? partner->commercialPartner->avatar256
                                   : partner->avatar256;
        _picture = ImageUtils::getImageOrNull(avatar, QSize(96, 96));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::white);
        // Half a pixel of inset centres the one-pixel outline inside the widget, so its edge is
        // not cut off.
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        // Eight pixels off each side of 64 leave a 48 by 48 circle, and the clip set from it keeps
        // the corners of a square picture off the white ring.
        const QRectF inner = QRectF(rect()).adjusted(8, 8, -8, -8);
        QPainterPath clip;
        clip.addEllipse(inner);
        p.setClipPath(clip);
        if (_logo) {
            QSvgRenderer logo(QStringLiteral(":/assets/logo_black.svg"));
            QSizeF size = logo.defaultSize();
            // Fits the logo into 32 by 32 without distortion, then centres it. A logo of 200 by
            // 100 becomes 32 by 16 and, around the centre (32, 32), starts at (16, 24).
            size.scale(32, 32, Qt::KeepAspectRatio);
            logo.render(&p, QRectF(inner.center() - QPointF(size.width() / 2, size.height() / 2), size));
        } else if (!_picture.isNull()) {
            p.drawImage(inner, _picture.scaled(inner.size().toSize(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
        }
    }

private:
    bool _logo = false;
    QImage _picture;
};

// The HTML body at the height its text needs for the width it gets.
class BodyView : public HtmlView {
public:
    explicit BodyView(const QString &html, QWidget *parent) : HtmlView(parent)
    {
        // With both scroll bars off, text beyond the widget's height would be out of reach, which
        // is why _fitHeight has to follow every change of width.
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
        setHtml(html);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The width here is only provisional, as no layout has run yet; resizeEvent corrects the
        // height once the real width is known.
        _fitHeight();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        HtmlView::resizeEvent(event);
        _fitHeight();
    }

private:
    // Wraps the text at the viewport's width and takes the resulting height, rounded up, plus 4
    // pixels. A document 52.3 high gives 53 + 4 = 57.
    void _fitHeight()
    {
        document()->setTextWidth(viewport()->width());
        const int wanted = int(std::ceil(document()->size().height())) + 4;
        // Setting the height triggers another resizeEvent, which calls this method again. The
        // comparison ends that cycle as soon as the height matches.
        if (height() != wanted)
            setFixedHeight(wanted);
    }
};

// Returned without a parent; the layout it is added to takes care of that once it belongs to a
// widget.
QWidget *sideSpace()
{
    auto *space = new QWidget;
    space->setFixedWidth(kSideSpace);
    return space;
}

QLabel *iconLabel(const QString &mimetype, QWidget *parent)
{
    const ChatAttachments::Icon icon = ChatAttachments::iconFor(mimetype);
    auto *label = new QLabel(parent);
    AppTheme::setIcon(label, icon.codePoint, QStringLiteral("•"), 20, icon.style);
    label->setFixedWidth(24);
    return label;
}

// One attachment of the order conversation: a button that opens it in the browser.
class AttachmentTile : public QPushButton {
public:
    AttachmentTile(const ChatAttachment &attachment, QWidget *parent) : QPushButton(parent), _url(attachment.url)
    {
        setObjectName(QStringLiteral("attachmentTile"));
        setAccessibleName(attachment.name);
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(50);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(8, 8, 8, 8);
        layout->setSpacing(4);
        layout->addWidget(iconLabel(attachment.mimetype, this));
        auto *name = new FitLabel(attachment.name, this);
        name->setFit(2, 6, 12);
        // The label lies on top of the button. Letting mouse events through makes a press on the
        // name count as a press on the tile.
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(name, 1);
        // Resolved once for the look and the enabled state. launchAttachment resolves the path
        // again when the tile is pressed.
        _safe = attachmentAddress(_url).has_value();
        if (!_safe) {
            // Never requested: the path would leave the backend.
            setEnabled(false);
            setAccessibleDescription(qorb::tr(QStringLiteral("Invalid attachment address")));
            setToolTip(accessibleDescription());
        }
        // Connected in either case, because a disabled button emits no clicked signal. The lambda
        // owns a copy of the path and calls a static method, so the tile may be deleted while the
        // opening is still under way.
        connect(this, &QPushButton::clicked, this, [url = _url] {
            qorb::runDetached(ChatMessageWidget::launchAttachment(url), QStringLiteral("open attachment"));
        });
    }
    bool isSafe() const { return _safe; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // This override replaces the style's painting altogether, including its focus frame, so
        // keyboard focus has to be drawn here. The one-pixel inset below leaves room for the
        // two-pixel pen.
        p.setPen(hasFocus() ? QPen(AppTheme::tokens().brand, 2) : Qt::NoPen);
        p.setBrush(_safe ? kTile : QColor(0xEF, 0x9A, 0x9A));
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kRadius, kRadius);
    }

private:
    QString _url;
    bool _safe = false;
};

} // namespace

// Callers treat an empty result as a refusal: the tile is disabled, the launch throws, and the
// preview panel shows a message or passes the empty address on.
std::optional<QUrl> attachmentAddress(const QString &url)
{
    return BackendUrl::resolve(url);
}

// ---- bubble ----

ChatBubble::ChatBubble(ChatMessageData data, Avatar avatar, QWidget *parent)
    : QWidget(parent), _data(std::move(data))
{
    const auto &session = odoo().session().value();
    // Without a session the message counts as the maker's. The parameter has been moved from by
    // now, so only _data may be read.
    _fromClient = session && _data.authorId == session->partnerId;
    setObjectName(QStringLiteral("chatBubble"));
    // Taken from the data, not from the panel itself, which does not exist yet. A subclass must
    // therefore call setAttachmentPanel whenever there are attachments, or the bubble ends in
    // square corners with nothing below.
    const bool withPanel = !_data.attachments.isEmpty();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    auto *column = new QWidget(this);
    _column = new QVBoxLayout(column);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    // The fixed 40 pixels go on the side opposite the author, which pushes the customer's bubble
    // right and the maker's left.
    if (_fromClient)
        row->addWidget(sideSpace());
    row->addWidget(column, 1);
    if (!_fromClient)
        row->addWidget(sideSpace());
    // The row has no parent widget until this call, which also gives the side space its parent.
    outer->addLayout(row);
    outer->addSpacing(withPanel ? 10 : 1);

    _bubble = new RoundedBox(_fromClient ? kOwnBubble : kMakerBubble, true, !withPanel, column);
    _bubble->setObjectName(QStringLiteral("chatBubbleBox"));
    auto *content = new QHBoxLayout(_bubble);
    content->setContentsMargins(10, 10, 10, 10);
    content->setSpacing(10);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *date = new QLabel(_data.date, _bubble);
    date->setObjectName(QStringLiteral("chatDate"));
    date->setAlignment(Qt::AlignRight);
    // 14 * 0.8 is 11.2, cut to 11.
    date->setFont(AppTheme::font(int(14 * 0.8)));
    QPalette datePalette = date->palette();
    datePalette.setColor(QPalette::WindowText, kDateGrey);
    date->setPalette(datePalette);
    texts->addWidget(date);
    auto *body = new BodyView(_data.body, _bubble);
    body->setObjectName(QStringLiteral("chatBody"));
    // Read aloud as who wrote it, when, and what it says.
    const QString author = _fromClient ? qorb::tr(QStringLiteral("You")) : qorb::tr(QStringLiteral("QORB"));
    // Uses the document's plain text, so markup is not read out, and simplified() folds line
    // breaks and runs of spaces into single spaces.
    body->setAccessibleName(author + QStringLiteral(", ") + _data.date + QStringLiteral(": ")
                            + body->document()->toPlainText().simplified());
    texts->addWidget(body);
    auto *avatarView = new AvatarView(_fromClient, avatar, _bubble);
    if (_fromClient) {
        content->addLayout(texts, 1);
        content->addWidget(avatarView, 0, Qt::AlignTop);
    } else {
        content->addWidget(avatarView, 0, Qt::AlignTop);
        content->addLayout(texts, 1);
    }
    _column->addWidget(_bubble);
}

QColor ChatBubble::bubbleColor() const
{
    // The member is a plain QWidget pointer because RoundedBox is local to this source. The cast
    // holds as long as the constructor's RoundedBox is the one thing ever stored in _bubble.
    return static_cast<RoundedBox *>(_bubble)->color();
}

// Takes ownership of the content through the layout. Null leaves _panel unset, so
// hasAttachmentPanel() stays false. The column has no spacing, and the panel's square top meets
// the bubble's square bottom without a gap.
void ChatBubble::setAttachmentPanel(QWidget *panelContent)
{
    if (!panelContent)
        return;
    _panel = new RoundedBox(kPanel, false, true, this);
    _panel->setObjectName(QStringLiteral("attachmentPanel"));
    auto *layout = new QVBoxLayout(_panel);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->addWidget(panelContent);
    _column->addWidget(_panel);
}

// ---- order conversation ----

ChatMessageWidget::ChatMessageWidget(const SaleOrderMessage &message, QWidget *parent)
    : ChatBubble(ChatMessageData::of(message), Avatar::company, parent)
{
    if (data().attachments.isEmpty())
        return;
    auto *grid = new QWidget;
    auto *layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    for (int i = 0; i < data().attachments.size(); ++i)
        layout->addWidget(new AttachmentTile(data().attachments[i], grid), i / 2, i % 2);
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(1, 1);
    setAttachmentPanel(grid);
}

// The path is taken by value because the coroutine outlives the caller's expression; a reference
// could dangle after the first suspension.
QCoro::Task<void> ChatMessageWidget::launchAttachment(QString url)
{
    qCDebug(lcChat).noquote() << "Opening attachment" << url;
    // Resolved before the token is requested, so a refused path costs no request.
    const std::optional<QUrl> address = attachmentAddress(url);
    if (!address)
        throw std::runtime_error(("Could not launch " + url).toStdString());
    // A fresh token for every opening, sent only to the backend itself.
    const QString token = co_await odoo().getTemporalAccessToken();
    const QString withToken = address->toString(QUrl::FullyEncoded) + QStringLiteral("?token=") + token;
    // Checks the complete address, exactly as it will be launched, before the token leaves the
    // application.
    if (!BackendUrl::mayCarryCredentials(QUrl(withToken)))
        throw std::runtime_error(("Could not launch " + url).toStdString());
    try {
        co_await UrlLauncher::launch(withToken);
    } catch (const std::exception &) {
        // The launcher's text holds the token.
        throw std::runtime_error(("Could not launch " + url).toStdString());
    }
}

// ---- image-preview bubbles ----

ChatMessageWithImagePreviewWidget::ChatMessageWithImagePreviewWidget(const ChatterMessage &message, QWidget *parent)
    : ChatMessageWithImagePreviewWidget(ChatMessageData::of(message), parent)
{
    // The protected constructor leaves the panel out so that the mockup subclass can prepare its
    // header first. Each public constructor therefore calls buildPanel itself.
    buildPanel(nullptr);
}

ChatMessageWithImagePreviewWidget::ChatMessageWithImagePreviewWidget(ChatMessageData data, QWidget *parent)
    : ChatBubble(std::move(data), Avatar::partner, parent)
{
}

// The header is adopted only when there are attachments. With none the method returns at once and
// the header would stay without an owner, so callers create one only for a message that has
// attachments.
void ChatMessageWithImagePreviewWidget::buildPanel(QWidget *header)
{
    if (data().attachments.isEmpty())
        return;
    auto *list = new QWidget;
    auto *layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (header)
        layout->addWidget(header);
    auto *frame = new QWidget(list);
    frame->setObjectName(QStringLiteral("attachmentList"));
    // The selector names this one widget; a rule without it would also give the border to the
    // widgets inside.
    frame->setStyleSheet(QStringLiteral("#attachmentList { border: 1px solid #D3D3D3; }"));
    frame->setAttribute(Qt::WA_StyledBackground);
    auto *tiles = new QVBoxLayout(frame);
    // The one-pixel margin keeps the tiles from covering the border.
    tiles->setContentsMargins(1, 1, 1, 1);
    tiles->setSpacing(0);
    for (const ChatAttachment &attachment : data().attachments) {
        const std::optional<QUrl> address = attachmentAddress(attachment.url);
        // Both flags are false, so the corners are all square and stacked tiles join without
        // notches.
        auto *tile = new RoundedBox(kTile, false, false, frame);
        auto *tileLayout = new QHBoxLayout(tile);
        if (ChatAttachments::isImage(attachment.mimetype)) {
            tileLayout->setContentsMargins(0, 0, 0, 0);
            tileLayout->addWidget(new AttachmentImagePreviewWidget(address, attachment.name, tile));
        } else {
            tile->setObjectName(QStringLiteral("attachmentTextTile"));
            tileLayout->setContentsMargins(8, 8, 8, 8);
            tileLayout->setSpacing(4);
            tileLayout->addWidget(iconLabel(attachment.mimetype, tile));
            const QString shown = address ? address->toString() : qorb::tr(QStringLiteral("Invalid attachment address"));
            auto *text = new FitLabel(shown, tile);
            text->setObjectName(QStringLiteral("attachmentAddress"));
            text->setFit(2, 6, 12);
            tileLayout->addWidget(text, 1);
        }
        tiles->addWidget(tile);
    }
    layout->addWidget(frame);
    setAttachmentPanel(list);
}

MockupChatMessageWithImagePreviewWidget::MockupChatMessageWithImagePreviewWidget(
    const SaleOrderMessage &message, bool editable, Action accept, Action refuse, QWidget *parent)
    : ChatMessageWithImagePreviewWidget(ChatMessageData::of(message), parent)
{
    QWidget *header = nullptr;
    // Only an editable message from the maker with attachments gets the buttons. In all other
    // cases acceptButton() and refuseButton() return null.
    if (!messageFromClient() && editable && !message.attachments.isEmpty()) {
        header = new QWidget;
        auto *row = new QHBoxLayout(header);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        const QString when = QStringLiteral(" ") + message.date;
        // Describes one button. The first member points at the class member that receives the
        // finished widget, so one loop can build and store both.
        struct Choice {
            BusyButton **button;
            const char *name;
            const char *label;
            char32_t icon;
            const char *fill;
            Action action;
        };
        for (const Choice &choice : {Choice{&_accept, "mockupAccept", QORB_TR_KEY("Accept"), kCheck, "#F0A128", accept},
                 Choice{&_refuse, "mockupRefuse", QORB_TR_KEY("Refuse"), kArrows, "#A1A1A1", refuse}}) {
            auto *button = new BusyButton(QString::fromLatin1(choice.name), header);
            button->setLabel(qorb::tr(QString::fromLatin1(choice.label)));
            // Unique on a page with several mockup messages.
            button->setAccessibleName(button->label() + when);
            button->setIcon(AppTheme::glyphIcon(choice.icon, Qt::white, QColor(0xEE, 0xEE, 0xEE)));
            button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 0;"
                                                 " padding: 10px; font-weight: bold; }"
                                                 " QPushButton:disabled { color: #EEEEEE; }")
                                      .arg(QString::fromLatin1(choice.fill)));
            // Copied because the message is a reference that may be gone when the button is
            // pressed; the click handler keeps its own list.
            const QList<SaleOrderMessageAttachment> attachments = message.attachments;
            connect(button, &QPushButton::clicked, this, [action = choice.action, attachments] {
                // Calling an empty std::function throws, so a button without an action does
                // nothing.
                if (action)
                    action(attachments);
            });
            row->addWidget(button, 1);
            *choice.button = button;
        }
    }
    buildPanel(header);
}
