/*
 * Picks from the text of an update feed the highest eligible release above the running version, or
 * nothing. The text passes a size limit and a raw scan of its tags before the XML reader sees it,
 * and is then turned into a tree of elements from which the items are read one by one. A fault in
 * the feed as a whole throws, while a malformed item is logged and skipped. Signatures are checked
 * for form only; no key is involved here.
 */
#include "logic/update/desktop_update_appcast.h"

#include <QXmlStreamReader>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

Q_LOGGING_CATEGORY(lcDesktopUpdate, "qorb.desktop.update")

namespace {

// Nesting beyond this is refused rather than walked.
constexpr int kMaxDepth = 256;

// Children are held by pointer, so an element keeps its address while its parent's list grows.
// parseDocument relies on this for its stack of raw pointers.
struct Element {
    QString namespaceUri;
    QString localName;
    QString qualifiedName;
    QXmlStreamAttributes attributes;
    QString ownText;
    std::vector<std::unique_ptr<Element>> children;

    bool isSparkle(const char *name) const
    {
        // Compares the namespace URI, so the prefix a feed chooses for it does not matter.
        return localName == QLatin1String(name) && namespaceUri == QLatin1String(kSparkleNamespace);
    }
    const Element *firstChild(const std::function<bool(const Element &)> &match) const
    {
        for (const auto &child : children) {
            if (match(*child))
                return child.get();
        }
        return nullptr;
    }
    QString allText() const
    {
        // An element's own text comes first, then that of its children: `<a>x<b>y</b>z</a>` gives
        // "xzy", not document order.
        QString text = ownText;
        for (const auto &child : children)
            text += child->allText();
        return text;
    }
};

// The XML reader compares each attribute of an element with all before it, so one element
// with tens of thousands of attributes holds the thread for seconds. Counted first, in one
// pass. A document type declaration is refused: its entities could hide elements from the count.
constexpr int kMaxAttributes = 256;

void refuseCrowdedElements(const QString &text)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    // An unterminated section moves the position to the end of the text, which stops the scan and
    // leaves the complaint to the XML reader.
    const auto skipPast = [&](QLatin1StringView end) {
        const qsizetype at = text.indexOf(end, i);
        i = at < 0 ? n : at + end.size();
    };
    while (i < n) {
        const qsizetype open = text.indexOf(u'<', i);
        if (open < 0)
            return;
        i = open + 1;
        const QStringView rest = QStringView(text).mid(open);
        // Comments and CDATA sections also begin with `<!`, so they must be tested before the
        // branch that refuses the remaining `<!` forms.
        if (rest.startsWith(u"<!--")) {
            skipPast(QLatin1StringView("-->"));
        } else if (rest.startsWith(u"<![CDATA[")) {
            skipPast(QLatin1StringView("]]>"));
        } else if (rest.startsWith(u"<?")) {
            skipPast(QLatin1StringView("?>"));
        } else if (rest.startsWith(u"<!")) {
            throw AppcastFormatError("Invalid update feed: document type declarations are not read");
        } else {
            int attributes = 0;
            char16_t quote = 0;
            // Counts the equals signs outside quotes up to the closing bracket. `<a b="x=y"
            // c='1>2'>` counts two, since quoted signs and brackets are passed over. The 257th
            // sign throws.
            for (; i < n; ++i) {
                const char16_t c = text.at(i).unicode();
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == u'"' || c == u'\'') {
                    quote = c;
                } else if (c == u'=') {
                    if (++attributes > kMaxAttributes)
                        throw AppcastFormatError("Invalid update feed: an element has too many attributes");
                } else if (c == u'>') {
                    ++i;
                    break;
                }
            }
        }
    }
}

std::unique_ptr<Element> parseDocument(const QString &text)
{
    refuseCrowdedElements(text);
    QXmlStreamReader reader(text);
    reader.setNamespaceProcessing(true);
    std::unique_ptr<Element> root;
    // The path of elements from the root to the current one. The pointers do not own anything, and
    // the size is the current depth.
    std::vector<Element *> open;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // With 256 elements open, the next start tag throws. allText and the destruction of
            // the tree both recurse per level, so this also bounds their stack use.
            if (int(open.size()) >= kMaxDepth)
                throw AppcastFormatError("Invalid update feed");
            auto element = std::make_unique<Element>();
            element->namespaceUri = reader.namespaceUri().toString();
            element->localName = reader.name().toString();
            element->qualifiedName = reader.qualifiedName().toString();
            element->attributes = reader.attributes();
            // Taken before the move below, which leaves `element` empty.
            Element *raw = element.get();
            if (open.empty())
                root = std::move(element);
            else
                open.back()->children.push_back(std::move(element));
            open.push_back(raw);
        } else if (token == QXmlStreamReader::EndElement) {
            open.pop_back();
        } else if (token == QXmlStreamReader::Characters && !open.empty()) {
            // The reader may deliver one text in several pieces, so they are appended.
            open.back()->ownText += reader.text();
        }
    }
    // atEnd() also turns true after a parse error, so the loop can end with a partial tree; this
    // check keeps that from being returned.
    if (reader.hasError() || !root)
        throw AppcastFormatError("Update feed is not XML: " + reader.errorString().toStdString());
    return root;
}

QStringList pathSegments(const QUrl &url)
{
    // The encoded form keeps an escaped slash (%2F) inside its segment instead of letting it split
    // the path.
    QString path = url.path(QUrl::FullyEncoded);
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    if (path.isEmpty())
        return {};
    return path.split(QLatin1Char('/'));
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    // An address without a port equals one that names the default port. Taking the default from
    // `a` is enough because the schemes must match as well.
    const int defaultPort = a.scheme() == QLatin1String("https") ? 443 : 80;
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port(defaultPort) == b.port(defaultPort);
}

bool isAllowedInstallerUrl(const QString &text, const QUrl &releases)
{
    const QUrl url(text, QUrl::StrictMode);
    // An unparsable address throws and gets logged by the caller; a well-formed but disallowed one
    // returns false and its item is dropped silently.
    if (!url.isValid())
        throw AppcastFormatError("Unparsable enclosure url");
    if (url.scheme() != QLatin1String("https") || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return false;
    if (!sameOrigin(url, releases))
        return false;
    // The trailing slash of the releases path yields an empty last segment, so "/app/releases/"
    // counts three, as does "/app/releases/x.exe". An installer in a subfolder counts four and is
    // refused.
    if (pathSegments(url).size() != pathSegments(releases).size())
        return false;
    const QString path = url.path(QUrl::FullyEncoded);
    return path.startsWith(releases.path(QUrl::FullyEncoded)) && path.endsWith(QLatin1String(".exe"));
}

struct Candidate {
    AppcastVersion version;
    QString text;
    bool critical;
};

// The item's candidate, or nothing when it is not eligible. Throws AppcastFormatError for a
// malformed version, signature or address.
std::optional<Candidate> readItem(const Element &item, const AppcastVersion &own, const QUrl &releases)
{
    const Element *versionElement = item.firstChild([](const Element &e) { return e.isSparkle("shortVersionString"); });
    if (!versionElement)
        return std::nullopt;
    const QString versionText = versionElement->allText().trimmed();
    const AppcastVersion version = AppcastVersion::parse(versionText);
    // Tested before the signature and address, so an item that is not newer is dropped without a
    // warning even if those are malformed.
    if (version.compareTo(own) <= 0)
        return std::nullopt;

    const Element *enclosure
        = item.firstChild([](const Element &e) { return e.qualifiedName == QLatin1String("enclosure"); });
    if (!enclosure)
        return std::nullopt;
    const QString sparkle = QLatin1String(kSparkleNamespace);
    if (enclosure->attributes.value(sparkle, QStringLiteral("os")) != QLatin1String("windows"))
        return std::nullopt;

    const QByteArray signatureText = enclosure->attributes.value(sparkle, QStringLiteral("edSignature")).toLatin1();
    // Aborting on errors matters because the default decoding skips invalid characters. A missing
    // attribute decodes to zero bytes without error and is dropped by the length check below.
    const auto signature = QByteArray::fromBase64Encoding(signatureText, QByteArray::AbortOnBase64DecodingErrors);
    if (!signature)
        throw AppcastFormatError("Bad edSignature base64");
    if (signature.decoded.size() != 64)
        return std::nullopt;

    bool ok = false;
    const qint64 length = enclosure->attributes.value(QStringLiteral("length")).toString().trimmed().toLongLong(&ok);
    // A missing length fails the conversion, so it is treated like zero or a negative number.
    if (!ok || length < 1)
        return std::nullopt;

    if (!isAllowedInstallerUrl(enclosure->attributes.value(QStringLiteral("url")).toString(), releases))
        return std::nullopt;

    // The critical mark may be a direct child of the item or sit inside its tags element.
    bool critical = item.firstChild([](const Element &e) { return e.isSparkle("criticalUpdate"); }) != nullptr;
    if (!critical) {
        if (const Element *tags = item.firstChild([](const Element &e) { return e.isSparkle("tags"); }))
            critical = tags->firstChild([](const Element &e) { return e.isSparkle("criticalUpdate"); }) != nullptr;
    }
    return Candidate{version, versionText, critical};
}

} // namespace

AppcastVersion AppcastVersion::parse(const QString &text)
{
    // MAJOR.MINOR.PATCH: ASCII digits, no leading zero but for 0 itself.
    const QList<QStringView> parts = QStringView(text).split(u'.');
    if (parts.size() != 3)
        throw AppcastFormatError("Expected commercial release version");
    AppcastVersion version;
    for (int i = 0; i < 3; ++i) {
        const QStringView part = parts[i];
        // Digits are checked first because toLongLong would also accept a sign or surrounding
        // spaces.
        const bool digits = !part.isEmpty() && std::all_of(part.begin(), part.end(), [](QChar c) {
            return c >= u'0' && c <= u'9';
        });
        bool ok = false;
        if (digits && !(part.size() > 1 && part.front() == u'0'))
            version._parts[i] = part.toLongLong(&ok);
        // `ok` stays false when the conversion was skipped, and turns false on overflow. "1.10.0"
        // passes; "1.02.0", "1.2" and "1.2.3-beta" throw.
        if (!ok)
            throw AppcastFormatError("Expected commercial release version");
    }
    return version;
}

int AppcastVersion::compareTo(const AppcastVersion &other) const
{
    // The first differing part decides, compared as a number, so 1.10.0 ranks above 1.9.9.
    for (int i = 0; i < 3; ++i) {
        if (_parts[i] != other._parts[i])
            return _parts[i] < other._parts[i] ? -1 : 1;
    }
    return 0;
}

std::optional<DesktopUpdate> selectDesktopUpdate(const QString &feedText, const AppcastVersion &own,
                                                 const QUrl &feedUrl)
{
    // Measured in UTF-8 bytes rather than QString units; a feed of exactly the limit is accepted.
    if (feedText.toUtf8().size() > kAppcastMaxBytes)
        throw AppcastFormatError("Update feed is too large");
    const std::unique_ptr<Element> root = parseDocument(feedText);
    if (root->localName != QLatin1String("rss"))
        throw AppcastFormatError("Invalid update feed");
    const Element *channel
        = root->firstChild([](const Element &e) { return e.qualifiedName == QLatin1String("channel"); });
    if (!channel)
        throw AppcastFormatError("Missing update channel");

    // Replaces the last path segment of the feed address: "/app/appcast.xml" gives
    // "/app/releases/". The trailing slash is needed by the prefix and segment checks on installer
    // addresses.
    const QUrl releases = feedUrl.resolved(QUrl(QStringLiteral("releases/")));
    std::optional<Candidate> best;
    bool anyCritical = false;
    for (const auto &child : channel->children) {
        if (child->qualifiedName != QLatin1String("item"))
            continue;
        std::optional<Candidate> candidate;
        // Caught per item, so one malformed entry does not hide the valid ones after it.
        try {
            candidate = readItem(*child, own, releases);
        } catch (const AppcastFormatError &e) {
            qCWarning(lcDesktopUpdate) << "Skipping update item:" << e.what();
            continue;
        }
        if (!candidate)
            continue;
        // Gathered over all eligible items, not just the chosen one. From 1.0.0, with a critical
        // 1.1.0 and an ordinary 1.2.0, the result is 1.2.0 marked critical.
        anyCritical = anyCritical || candidate->critical;
        // The strict comparison keeps the first of two items with the same version.
        if (!best || candidate->version.compareTo(best->version) > 0)
            best = candidate;
    }
    if (!best)
        return std::nullopt;
    return DesktopUpdate{best->text, anyCritical};
}
