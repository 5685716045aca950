/*
 * Turns markup of unknown quality into HTML for the text engine. safeHtml makes one pass over the
 * input and feeds two results side by side: markup written anew from the parsed tags, with missing
 * end tags added, and a PlainText form. The first is returned unless elements nest deeper than the
 * limit allows; then it is thrown away and the plain form takes its place. Input over the length
 * limit is cut before parsing and gets a closing note. Separately, an application event filter
 * makes labels show plain text unless they were given a format of their own.
 */
#include "ui/widgets/safe_html.h"

#include "platform/translations.h"
#include "ui/widgets/app_event_filter.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QList>

#include <algorithm>
#include <initializer_list>
#include <optional>

namespace {

bool oneOf(QStringView name, std::initializer_list<const char *> names)
{
    // The comparison is case-sensitive; readTag lowers tag and attribute names beforehand.
    return std::any_of(names.begin(), names.end(), [name](const char *n) { return name == QLatin1StringView(n); });
}

bool isVoid(QStringView name)
{
    // These have no content and no end tag. Put on the stack of open elements, they would count as
    // nesting that nothing closes.
    return oneOf(name, {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source",
                        "track", "wbr"});
}

// Elements that end a line in the plain-text form.
bool isBlock(QStringView name)
{
    return oneOf(name, {"p", "div", "br", "li", "tr", "table", "ul", "ol", "dl", "dt", "dd", "h1", "h2", "h3", "h4",
                        "h5", "h6", "blockquote", "hr", "pre", "center"});
}

bool isNameChar(QChar c)
{
    // Letters and digits count only within ASCII, so a tag name ends at the first character beyond
    // it.
    return (c.unicode() < 128 && c.isLetterOrNumber()) || c == u'-' || c == u'_' || c == u':';
}

bool isSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

struct Attribute {
    QString name;
    QString value;
    // Tells a bare attribute from one with an empty value, so that each is written back in its own
    // form.
    bool hasValue = false;
};

struct Tag {
    QString name; // lower case
    bool closing = false;
    bool selfClosing = false;
    QList<Attribute> attributes;
};

// Reads the tag that starts at s[at] == '<'; `at` moves past its '>'. None when the text ends first.
std::optional<Tag> readTag(QStringView s, qsizetype &at)
{
    qsizetype i = at + 1;
    Tag tag;
    if (i < s.size() && s[i] == u'/') {
        tag.closing = true;
        ++i;
    }
    const qsizetype nameStart = i;
    while (i < s.size() && isNameChar(s[i]))
        ++i;
    tag.name = s.sliced(nameStart, i - nameStart).toString().toLower();
    for (;;) {
        while (i < s.size() && (isSpace(s[i]) || s[i] == u'/')) {
            // Overwritten by each character skipped, so a slash counts only directly before the
            // '>': "<br/>" is self-closing, "<br / >" is not.
            tag.selfClosing = s[i] == u'/';
            ++i;
        }
        if (i >= s.size())
            return std::nullopt;
        if (s[i] == u'>') {
            at = i + 1;
            return tag;
        }
        tag.selfClosing = false;
        Attribute attribute;
        // The name is empty when the text starts with '='. The value is still read past, which
        // keeps the loop moving, and the nameless attribute is dropped below.
        const qsizetype start = i;
        while (i < s.size() && !isSpace(s[i]) && s[i] != u'=' && s[i] != u'>' && s[i] != u'/')
            ++i;
        attribute.name = s.sliced(start, i - start).toString().toLower();
        while (i < s.size() && isSpace(s[i]))
            ++i;
        if (i < s.size() && s[i] == u'=') {
            ++i;
            while (i < s.size() && isSpace(s[i]))
                ++i;
            if (i >= s.size())
                return std::nullopt;
            attribute.hasValue = true;
            if (s[i] == u'"' || s[i] == u'\'') {
                // A quoted value runs to the same quote, so it may hold '>' or the other kind of
                // quote. Without a closing quote the tag never ends.
                const qsizetype close = s.indexOf(s[i], i + 1);
                if (close < 0)
                    return std::nullopt;
                attribute.value = s.sliced(i + 1, close - i - 1).toString();
                i = close + 1;
            } else {
                // A slash belongs to an unquoted value, as in href=a/b. So "<a href=x/>" yields
                // the value "x/" and is not self-closing.
                const qsizetype valueStart = i;
                while (i < s.size() && !isSpace(s[i]) && s[i] != u'>')
                    ++i;
                attribute.value = s.sliced(valueStart, i - valueStart).toString();
            }
        }
        if (!attribute.name.isEmpty())
            tag.attributes.append(attribute);
    }
}

// Numbers that size a table or its cells: a huge span makes the text engine allocate a grid
// of that many cells.
QString clampedValue(const Attribute &a)
{
    int most = 0;
    if (a.name == QLatin1String("colspan") || a.name == QLatin1String("rowspan"))
        most = 64;
    else if (oneOf(a.name, {"cellpadding", "cellspacing", "border"}))
        most = 64;
    else if (a.name == QLatin1String("width") || a.name == QLatin1String("height"))
        most = 4096;
    // Attributes that are not sizes pass through unchanged.
    if (most == 0)
        return a.value;
    QString digits = a.value.trimmed();
    const bool percent = digits.endsWith(u'%');
    if (percent || digits.endsWith(QLatin1String("px"), Qt::CaseInsensitive))
        digits.chop(percent ? 1 : 2);
    bool ok = false;
    const qlonglong n = digits.toLongLong(&ok);
    if (!ok)
        return digits.size() > 20 ? QString() : a.value;
    // The unit px is dropped and the percent sign kept: width "9000px" becomes 4096, "150%"
    // becomes 100%, colspan "1000" becomes 64 and "-5" becomes 0.
    return QString::number(std::clamp<qlonglong>(n, 0, percent ? 100 : most)) + (percent ? QStringLiteral("%") : QString());
}

void appendOpenTag(QString &out, const Tag &tag)
{
    out += u'<';
    out += tag.name;
    for (const Attribute &a : tag.attributes) {
        out += u' ';
        out += a.name;
        if (!a.hasValue)
            continue;
        QString value = clampedValue(a);
        // A value read from single quotes may contain double quotes, which would end the attribute
        // early now that it is written between double quotes.
        value.replace(u'"', QLatin1String("&quot;"));
        out += QLatin1String("=\"") + value + u'"';
    }
    out += u'>';
}

void appendCloseTag(QString &out, const QString &name)
{
    out += QLatin1String("</") + name + u'>';
}

// Same-kind siblings that a new element ends, and the elements that stop the search.
bool endsOpenSibling(QStringView opening, QStringView open)
{
    // An li may leave out its end tag: in "<li>a<li>b" the second one closes the first.
    if (opening == QLatin1String("li"))
        return open == QLatin1String("li");
    if (opening == QLatin1String("dt") || opening == QLatin1String("dd"))
        return open == QLatin1String("dt") || open == QLatin1String("dd");
    if (opening == QLatin1String("td") || opening == QLatin1String("th"))
        return open == QLatin1String("td") || open == QLatin1String("th");
    if (opening == QLatin1String("tr"))
        return open == QLatin1String("tr") || open == QLatin1String("td") || open == QLatin1String("th");
    if (opening == QLatin1String("p"))
        return open == QLatin1String("p");
    return false;
}

bool stopsSiblingSearch(QStringView opening, QStringView open)
{
    // A list inside an item starts its own run of items, so the search for an open li must not go
    // past the nearest ul or ol.
    if (opening == QLatin1String("li"))
        return oneOf(open, {"ul", "ol"});
    if (opening == QLatin1String("dt") || opening == QLatin1String("dd"))
        return open == QLatin1String("dl");
    if (opening == QLatin1String("td") || opening == QLatin1String("th"))
        return oneOf(open, {"tr", "table"});
    if (opening == QLatin1String("tr"))
        return oneOf(open, {"table", "tbody", "thead", "tfoot"});
    // For p the search looks only through inline elements: in "<p><b>x<p>" it passes b and finds
    // the first p, while a div in between would stop it.
    return !oneOf(open, {"b", "i", "u", "s", "em", "strong", "span", "font", "a", "small", "big", "code"});
}

QString decodeEntity(QStringView entity)
{
    static const std::pair<const char *, char16_t> named[] = {{"amp", u'&'}, {"lt", u'<'}, {"gt", u'>'},
        {"quot", u'"'}, {"apos", u'\''}, {"nbsp", u' '}};
    for (const auto &[name, character] : named) {
        if (entity == QLatin1StringView(name))
            return QString(QChar(character));
    }
    if (entity.startsWith(u'#')) {
        bool ok = false;
        // "#x41" is read from its third character in base 16, giving 65, the letter A; "#65" is
        // read from its second in base 10.
        const bool hex = entity.size() > 1 && (entity[1] == u'x' || entity[1] == u'X');
        const uint code = entity.sliced(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
        // Zero, surrogate halves and values beyond the last Unicode code point are no characters;
        // such an entity falls through and is kept as written.
        if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF))
            return QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1);
    }
    return QLatin1Char('&') + entity.toString() + QLatin1Char(';');
}

// The text of the markup, one line per block.
class PlainText {
public:
    void text(QChar c)
    {
        if (isSpace(c)) {
            // Only remembered here and written when a visible character follows. Runs of white
            // space thus shrink to one space, and leading or trailing ones vanish.
            _space = !_text.isEmpty();
            return;
        }
        if (_space && !_text.endsWith(u'\n'))
            _text += u' ';
        _space = false;
        _text += c;
    }
    void text(const QString &s)
    {
        for (QChar c : s)
            text(c);
    }
    void lineEnd()
    {
        _space = false;
        // Two line ends in a row make one blank line, and further ones add nothing.
        // "<p>a</p><p>b</p>" ends a line at both "</p>" and "<p>", so a blank line parts a and b.
        if (!_text.isEmpty() && !_text.endsWith(QLatin1String("\n\n")))
            _text += u'\n';
    }
    QString html() const
    {
        // Escaping comes before the line breaks go in, or the <br> tags would be escaped too.
        return QStringLiteral("<p>") + _text.trimmed().toHtmlEscaped().replace(u'\n', QLatin1String("<br>"))
            + QStringLiteral("</p>");
    }

private:
    QString _text;
    bool _space = false;
};

// The end of text cut at `at`: not inside a surrogate pair or an entity.
qsizetype cutPoint(QStringView s, qsizetype at)
{
    // The caller passes a position inside the text. If the character before it opens a surrogate
    // pair, the cut moves back so that no half is left behind.
    if (at > 0 && s[at - 1].isHighSurrogate())
        --at;
    const qsizetype amp = s.first(at).lastIndexOf(u'&');
    // An '&' close to the end with no ';' after it may be an entity cut in two: "fish &am" is cut
    // to "fish ". The reach of 12 matches the longest entity safeHtml recognises.
    if (amp >= 0 && at - amp <= 12 && s.sliced(amp, at - amp).indexOf(u';') < 0)
        at = amp;
    return at;
}

QString shortenedNote()
{
    return QStringLiteral("<p><i>") + qorb::tr(QStringLiteral("Shortened: the rest is too long to show.")).toHtmlEscaped()
        + QStringLiteral("</i></p>");
}

class PlainTextLabels : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Polish arrives before a widget is first shown, by which time its creator has usually set
        // a format. With AutoText, QLabel would guess from the text whether it is markup.
        if (event->type() == QEvent::Polish) {
            if (auto *label = qobject_cast<QLabel *>(watched); label && label->textFormat() == Qt::AutoText)
                label->setTextFormat(Qt::PlainText);
        }
        // The event is only observed; true would keep it from the label.
        return false;
    }
};

} // namespace

void installPlainTextLabels(QApplication &app)
{
    installAppEventFilter<PlainTextLabels>(app, QStringLiteral("qorbPlainTextLabels"));
}

SafeHtml safeHtml(QStringView input, const SafeHtmlLimits &limits)
{
    SafeHtml result;
    result.cut = input.size() > limits.maxChars;
    const QStringView s = result.cut ? input.first(cutPoint(input, limits.maxChars)) : input;

    QString html;
    html.reserve(s.size() + 64);
    PlainText plain;
    QList<QString> open; // open elements, outermost first
    // Once set it stays set: from then on html and open are left empty and only the plain form
    // grows.
    bool deep = false;

    // Closes from the innermost element outwards, down to and including the one at index, so the
    // end tags come in proper nesting order.
    auto closeTo = [&](qsizetype index) {
        while (open.size() > index) {
            if (!deep)
                appendCloseTag(html, open.last());
            open.removeLast();
        }
    };

    qsizetype i = 0;
    while (i < s.size()) {
        const QChar c = s[i];
        if (c == u'&') {
            const qsizetype semicolon = s.indexOf(u';', i + 1);
            if (semicolon > i + 1 && semicolon - i <= 12) {
                const QStringView entity = s.sliced(i + 1, semicolon - i - 1);
                if (!deep) {
                    html += u'&';
                    html += entity;
                    html += u';';
                }
                plain.text(decodeEntity(entity));
                i = semicolon + 1;
                continue;
            }
            // An ampersand that starts no entity, as in "a & b", is ordinary text and is escaped
            // for the markup.
            if (!deep)
                html += QLatin1String("&amp;");
            plain.text(c);
            ++i;
            continue;
        }
        const QChar next = i + 1 < s.size() ? s[i + 1] : QChar();
        // A '<' opens markup only before a letter, '/', '!' or '?'. In "a < b" it is text and is
        // written as an entity.
        if (c != u'<' || !(next.isLetter() || next == u'/' || next == u'!' || next == u'?')) {
            if (!deep && c == u'<')
                html += QLatin1String("&lt;");
            else if (!deep)
                html += c;
            plain.text(c);
            ++i;
            continue;
        }
        if (next == u'!' || next == u'?') {
            // Comments, declarations and processing instructions are left out.
            const bool comment = s.sliced(i).startsWith(QLatin1String("<!--"));
            // The search for the end starts after "<!--", so the opening dashes cannot also close
            // the comment. With no end found, the rest of the text is dropped.
            const qsizetype end = comment ? s.indexOf(QLatin1String("-->"), i + 4) : s.indexOf(u'>', i);
            i = end < 0 ? s.size() : end + (comment ? 3 : 1);
            continue;
        }
        std::optional<Tag> tag = readTag(s, i);
        if (!tag) // unterminated: the text ends inside a tag
            break;
        if (tag->name.isEmpty())
            continue;
        // The plain form breaks the line at the start and the end of a block. The cells of a row
        // are parted by a space instead: "<td>a</td><td>b</td>" reads "a b".
        if (isBlock(tag->name))
            plain.lineEnd();
        else if (tag->closing && (tag->name == QLatin1String("td") || tag->name == QLatin1String("th")))
            plain.text(u' ');

        if (tag->closing) {
            // The innermost open element of that name is closed together with those inside it:
            // "<b><i>x</b>" becomes "<b><i>x</i></b>". An end tag that matches nothing is dropped
            // from the markup.
            const qsizetype at = open.lastIndexOf(tag->name);
            if (at >= 0)
                closeTo(at);
            continue;
        }
        if (tag->name == QLatin1String("script") || tag->name == QLatin1String("style")) {
            // The content is not markup, so it is skipped as a block up to the element's own end
            // tag, or to the end of the text when there is none. It never reaches the plain form.
            const QString end = QStringLiteral("</") + tag->name;
            const qsizetype close = s.indexOf(end, i, Qt::CaseInsensitive);
            const qsizetype contentEnd = close < 0 ? s.size() : close;
            if (tag->name == QLatin1String("style") && !deep && close >= 0) {
                html += QLatin1String("<style>");
                html += s.sliced(i, contentEnd - i);
                html += QLatin1String("</style>");
            }
            const qsizetype after = close < 0 ? -1 : s.indexOf(u'>', close);
            i = after < 0 ? s.size() : after + 1;
            continue;
        }
        // Pictures are never loaded; their boxes alone could be of any size.
        if (tag->name == QLatin1String("img"))
            continue;
        // Supplies end tags the input left out, searching from the innermost element: "<li>a<li>b"
        // gets a "</li>" before the second item.
        for (qsizetype k = open.size() - 1; k >= 0; --k) {
            if (endsOpenSibling(tag->name, open[k])) {
                closeTo(k);
                break;
            }
            if (stopsSiblingSearch(tag->name, open[k]))
                break;
        }
        if (!deep)
            appendOpenTag(html, *tag);
        if (isVoid(tag->name))
            continue;
        // Written as an empty pair, so "<div/>" does not take in what follows it.
        if (tag->selfClosing) {
            if (!deep)
                appendCloseTag(html, tag->name);
            continue;
        }
        if (deep)
            continue; // the plain form needs no structure
        open.append(tag->name);
        // Exactly maxDepth open elements are still accepted. One more switches to the plain form,
        // which loses no earlier text because it has been collected from the start.
        if (open.size() > limits.maxDepth) {
            deep = true;
            html.clear();
            open.clear();
        }
    }

    result.flattened = deep;
    if (deep) {
        result.html = plain.html();
    } else {
        // Elements still open, for instance because the text was cut inside them, get their end
        // tags here.
        closeTo(0);
        result.html = std::move(html);
    }
    // Added after the elements are closed, so the note stands on its own and not inside a table or
    // list that was cut.
    if (result.cut)
        result.html += shortenedNote();
    return result;
}
