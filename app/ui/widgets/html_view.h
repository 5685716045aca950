#pragma once

// Usage:
//   auto *body = new HtmlView(this);
//   body->setAccessibleName(tr("Description"));
//   body->setHtml(rma.description);          // backend HTML, shown as rich text
// Read-only rich text. It never loads anything the HTML refers to (no pictures, style
// sheets or frames, local or remote), and a link opens in the system browser only for
// http, https and mailto addresses; every other link is refused and logged.
// Links are reachable with Tab and opened with Enter.

#include <QTextBrowser>
#include <QUrl>

class HtmlView : public QTextBrowser {
    Q_OBJECT
public:
    explicit HtmlView(QWidget *parent = nullptr);

    static bool isOpenableLink(const QUrl &url);

    QSize sizeHint() const override;

Q_SIGNALS:
    // A link was handed to the system browser, or refused.
    void linkOpened(const QUrl &url);
    void linkRefused(const QUrl &url);

protected:
    QVariant loadResource(int type, const QUrl &name) override;

private:
    void _open(const QUrl &url);
};
