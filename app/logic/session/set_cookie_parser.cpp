/*
 * Turns raw Set-Cookie header lines into name, value and two attributes. A line is first cut into
 * pieces, one for each cookie, and each piece is then checked character by character while it is
 * parsed. Errors travel as SetCookieParseError up to parseAll(), which passes on those for
 * session_id and logs the others. The functions keep no state between calls.
 */
#include "logic/session/set_cookie_parser.h"

#include <QLoggingCategory>

#include <algorithm>
#include <vector>

Q_LOGGING_CATEGORY(lcSetCookie, "qorb.backend.cookies")

namespace {

bool isTokenChar(char16_t c)
{
    // Leaves the visible ASCII characters; space, control characters and everything beyond 126 are
    // refused before the separators are looked at.
    if (c < 33 || c > 126)
        return false;
    static constexpr char16_t separators[] = u"()<>@,;:\\\"/[]?={}";
    for (char16_t s : separators) {
        // The loop also visits the literal's closing zero, which is not a separator.
        if (s != 0 && s == c)
            return false;
    }
    return true;
}

bool isCookieOctet(char16_t c)
{
    // The gaps between the ranges are the double quote (0x22), comma (0x2C), semicolon (0x3B) and
    // backslash (0x5C). Space, control and non-ASCII characters fall outside as well.
    return c == 0x21 || (c >= 0x23 && c <= 0x2B) || (c >= 0x2D && c <= 0x3A) || (c >= 0x3C && c <= 0x5B)
        || (c >= 0x5D && c <= 0x7E);
}

bool isPathChar(char16_t c)
{
    // Printable ASCII including the space, without the semicolon (0x3B) that would end the
    // attribute.
    return (c >= 0x20 && c <= 0x3A) || (c >= 0x3C && c <= 0x7E);
}

// Names the character by code and index instead of quoting the text around it, because that text
// may be a session id.
[[noreturn]] void fail(const QString &what, char16_t c, qsizetype position)
{
    throw SetCookieParseError(QStringLiteral("Invalid character in %1 (code %2 at position %3)")
                                  .arg(what)
                                  .arg(int(c))
                                  .arg(position));
}

} // namespace

SetCookieParseError::SetCookieParseError(const QString &message)
    : std::runtime_error(message.toStdString())
{
}

QStringList SetCookieParser::split(const QString &line)
{
    // A comma followed by a run without ";" and then "=" starts a new cookie; the comma of
    // an Expires date is followed by ";" (or the end) first. One pass from the right finds,
    // for every position, the next ";" and the next "=".
    const qsizetype n = line.size();
    // The value n means "none further on". The two spare entries hold it, so that looking one
    // place past the last character stays inside the vector.
    std::vector<qsizetype> nextSemicolon(std::size_t(n) + 2, n);
    std::vector<qsizetype> nextEquals(std::size_t(n) + 2, n);
    for (qsizetype i = n - 1; i >= 0; --i) {
        nextSemicolon[std::size_t(i)] = line.at(i) == u';' ? i : nextSemicolon[std::size_t(i) + 1];
        nextEquals[std::size_t(i)] = line.at(i) == u'=' ? i : nextEquals[std::size_t(i) + 1];
    }
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (line.at(i) != u',')
            continue;
        // Starting two places after the comma demands at least one character of name: in "a=1,=2"
        // the comma does not split.
        const qsizetype equals = nextEquals[std::size_t(std::min(i + 2, n))];
        // In "a=1; Expires=Wed, 09; Path=/,b=2" the comma after "Wed" meets a semicolon before the
        // next "=", so it stays. The comma before "b" meets "=" with no semicolon ahead and
        // splits.
        if (equals < n && equals < nextSemicolon[std::size_t(i) + 1]) {
            pieces << line.mid(start, i - start);
            start = i + 1;
        }
    }
    // The remainder is added even when empty, so an empty line gives one empty piece, which
    // parse() then refuses for lack of "=".
    pieces << line.mid(start);
    return pieces;
}

SetCookie SetCookieParser::parse(const QString &piece)
{
    // Only the first "=" separates; "a=b=c" gives the name "a" and the value "b=c".
    const qsizetype eq = piece.indexOf(u'=');
    if (eq < 0)
        throw SetCookieParseError(QStringLiteral("Set-Cookie value without \"=\""));

    SetCookie cookie;
    cookie.name = piece.left(eq).trimmed();
    if (cookie.name.isEmpty())
        throw SetCookieParseError(QStringLiteral("Set-Cookie value with an empty name"));
    for (qsizetype i = 0; i < cookie.name.size(); ++i) {
        if (!isTokenChar(cookie.name.at(i).unicode()))
            fail(QStringLiteral("cookie name"), cookie.name.at(i).unicode(), i);
    }

    const qsizetype semicolon = piece.indexOf(u';', eq + 1);
    const qsizetype valueEnd = semicolon < 0 ? piece.size() : semicolon;
    cookie.value = piece.mid(eq + 1, valueEnd - eq - 1).trimmed();
    // Only a pair of quotes at both ends is exempt from the octet check. For a five-character
    // value with quotes, indexes 1 to 3 are checked; a lone or inner quote fails.
    const bool quoted = cookie.value.size() >= 2 && cookie.value.startsWith(u'"') && cookie.value.endsWith(u'"');
    const qsizetype first = quoted ? 1 : 0;
    const qsizetype last = quoted ? cookie.value.size() - 1 : cookie.value.size();
    for (qsizetype i = first; i < last; ++i) {
        if (!isCookieOctet(cookie.value.at(i).unicode()))
            fail(QStringLiteral("cookie value"), cookie.value.at(i).unicode(), i);
    }

    if (semicolon < 0)
        return cookie;
    const QStringList attributes = piece.mid(semicolon + 1).split(u';');
    // Attribute names match in any case, and a repeated attribute overwrites the earlier one.
    for (const QString &attribute : attributes) {
        const qsizetype aeq = attribute.indexOf(u'=');
        const QString name = (aeq < 0 ? attribute : attribute.left(aeq)).trimmed().toLower();
        const QString value = aeq < 0 ? QString() : attribute.mid(aeq + 1).trimmed().toLower();
        if (name == u"max-age") {
            bool ok = false;
            const qint64 seconds = value.toLongLong(&ok);
            // A Max-Age without a value fails here too, as an empty text is no number; negative
            // numbers pass.
            if (!ok)
                throw SetCookieParseError(QStringLiteral("Max-Age is not an integer"));
            cookie.maxAge = seconds;
        } else if (name == u"path") {
            for (qsizetype i = 0; i < value.size(); ++i) {
                if (!isPathChar(value.at(i).unicode()))
                    fail(QStringLiteral("cookie path"), value.at(i).unicode(), i);
            }
            cookie.path = value;
        }
        // Expires, Domain, HttpOnly, Secure and unknown attributes are not used.
    }
    return cookie;
}

std::vector<SetCookie> SetCookieParser::parseAll(const QStringList &headerLines)
{
    std::vector<SetCookie> cookies;
    const auto unusable = [](const QString &piece, const SetCookieParseError &error) {
        // Without "=" the index is -1 and left() returns the whole piece, so a bare "session_id"
        // also counts as that cookie and throws.
        const QString name = piece.left(piece.indexOf(u'=')).trimmed();
        if (name == u"session_id")
            throw error;
        qCWarning(lcSetCookie).noquote() << "Ignoring a Set-Cookie that cannot be parsed, named"
                                         << name.left(64);
    };
    for (const QString &line : headerLines) {
        // An over-long line is neither split nor parsed, which bounds the work; the name at its
        // start decides between an error and a log line.
        if (line.size() > kMaxHeaderLength) {
            unusable(line.left(kMaxHeaderLength),
                     SetCookieParseError(QStringLiteral("Set-Cookie longer than %1 characters").arg(kMaxHeaderLength)));
            continue;
        }
        for (const QString &piece : split(line)) {
            // Caught piece by piece, so one bad cookie does not cost the good ones beside it. The
            // result keeps header order, duplicates included.
            try {
                cookies.push_back(parse(piece));
            } catch (const SetCookieParseError &e) {
                unusable(piece, e);
            }
        }
    }
    return cookies;
}
