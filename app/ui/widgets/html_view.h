#pragma once

// Usage:
//   auto *body = new HtmlView(this);
//   body->setAccessibleName(tr("Description"));
//   body->setHtml(rma.description);          // backend HTML, shown as rich text
// Read-only rich text. It never loads anything the HTML refers to (no pictures, style
// sheets or frames, local or remote), and a link opens in the system browser only for
// http, https and mailto addresses; every other link is refused and logged.
// Links are reachable with Tab and opened with Enter. The markup is bounded first (safeHtml):
// depth, size, table spans; pictures are left out.

#include <QTextBrowser>
#include <QUrl>

class HtmlView : public QTextBrowser {
    Q_OBJECT
public:
    explicit HtmlView(QWidget *parent = nullptr);

    static bool isOpenableLink(const QUrl &url);

    // Hides QTextEdit::setHtml: every body shown here goes through safeHtml.
    void setHtml(const QString &html);
    // Whether the last body was cut or shown as plain text (tests).
    bool wasShortened() const { return _shortened; }
    bool wasFlattened() const { return _flattened; }

    QSize sizeHint() const override;

Q_SIGNALS:
    // A link was handed to the system browser, or refused.
    void linkOpened(const QUrl &url);
    void linkRefused(const QUrl &url);

protected:
    QVariant loadResource(int type, const QUrl &name) override;

private:
    void _open(const QUrl &url);

    bool _shortened = false;
    bool _flattened = false;
};
