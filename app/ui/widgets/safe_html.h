#pragma once

// Usage:
//   const SafeHtml safe = safeHtml(message.body);
//   view->setHtml(safe.html);                // HtmlView::setHtml does this itself
// Markup from the backend bounded before the text engine lays it out: a body longer than
// `maxChars` is cut where a tag or entity does not break, with a visible note after it; markup
// nested deeper than `maxDepth` is shown as its plain text; pictures (never loaded anyway) are
// left out and table spans and sizes are clamped, so that no body makes layout crash or take
// memory in proportion to what it claims.

#include <QString>
#include <QStringView>

class QApplication;

struct SafeHtmlLimits {
    qsizetype maxChars = 64 * 1024;
    int maxDepth = 48;
};

struct SafeHtml {
    QString html;
    bool cut = false;       // shortened, with the note at its end
    bool flattened = false; // nested too deep: shown as plain text
};

SafeHtml safeHtml(QStringView html, const SafeHtmlLimits &limits = {});

// A label left in Qt::AutoText shows text that looks like markup as rich text, unbounded: a name
// from the backend starting with nested tables crashes layout. From its first polish on, such a
// label shows plain text; a label meant for markup says Qt::RichText and passes safeHtml.
void installPlainTextLabels(QApplication &app);
