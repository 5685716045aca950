#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <vector>

// One parsed Set-Cookie value. Only name and value are used; the checked attributes are kept
// for completeness.
struct SetCookie {
    QString name;
    QString value; // a quoted value keeps its quotes
    std::optional<qint64> maxAge;
    QString path;
};

// A Set-Cookie value that breaks the syntax rules. The text never holds the cookie's value.
class SetCookieParseError : public std::runtime_error {
public:
    explicit SetCookieParseError(const QString &message);
};

class SetCookieParser {
public:
    // Longest Set-Cookie header line read; a longer one counts as a value that does not parse.
    static constexpr qsizetype kMaxHeaderLength = 8192;

    // Splits one header line at each comma that starts a new name=value pair. Linear time.
    static QStringList split(const QString &line);

    // Parses one value. Throws SetCookieParseError.
    static SetCookie parse(const QString &piece);

    // Parses every header line as the transport delivered it (a comma-joined line is split
    // first). Only "session_id" matters: a value of it that does not parse throws; any other
    // cookie that does not parse is left out with a log line naming its name only.
    static std::vector<SetCookie> parseAll(const QStringList &headerLines);
};
