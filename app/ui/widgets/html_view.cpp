/*
 * Shows HTML as rich text that loads no resources and hands its links to the code here. A body
 * passes through safeHtml before the browser lays it out. Requests for resources get an empty
 * answer from both the browser and its document. A clicked link reaches _open, which either opens
 * the address and emits linkOpened or emits linkRefused.
 */
#include "ui/widgets/html_view.h"

#include "platform/detached_task.h"
#include "ui/modals/address_dialog.h"
#include "ui/widgets/safe_html.h"

#include <QLoggingCategory>
#include <QTextDocument>

Q_LOGGING_CATEGORY(lcHtmlView, "qorb.ui.html_view")

namespace {

// The document's own fallback reads local files; this one loads nothing at all.
class ClosedDocument : public QTextDocument {
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int, const QUrl &) override { return {}; }
};

} // namespace

HtmlView::HtmlView(QWidget *parent) : QTextBrowser(parent)
{
    // Comes before the margin is set, which has to apply to this document and not to the one it
    // replaces.
    setDocument(new ClosedDocument(this));
    // Otherwise the browser would go to the link itself; anchorClicked is still emitted and leads
    // to _open.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setTextInteractionFlags(Qt::TextBrowserInteraction);
    document()->setDocumentMargin(0);
    connect(this, &QTextBrowser::anchorClicked, this, &HtmlView::_open);
}

bool HtmlView::isOpenableLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid())
        return false;
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

void HtmlView::setHtml(const QString &html)
{
    const SafeHtml safe = safeHtml(html);
    _shortened = safe.cut;
    _flattened = safe.flattened;
    if (safe.cut || safe.flattened)
        qCInfo(lcHtmlView) << "Body bounded: cut" << safe.cut << "flattened" << safe.flattened;
    QTextBrowser::setHtml(safe.html);
}

QVariant HtmlView::loadResource(int type, const QUrl &name)
{
    qCDebug(lcHtmlView) << "Resource not loaded, type" << type << "scheme" << name.scheme();
    return {};
}

void HtmlView::_open(const QUrl &url)
{
    if (!isOpenableLink(url)) {
        qCWarning(lcHtmlView) << "Link refused, scheme" << url.scheme();
        emit linkRefused(url);
        return;
    }
    emit linkOpened(url);
    // No browser: the address is shown, to be copied.
    qorb::runDetached(openAddressOrShow(this, url.toString()), QStringLiteral("open link"));
}

QSize HtmlView::sizeHint() const
{
    const QSizeF doc = document()->size();
    // Short or empty bodies still ask for at least 100 by 20.
    return {std::max(100, int(doc.width())), std::max(20, int(doc.height()) + 2)};
}
