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
    // Splits the comma-joined header values at each comma that starts a new name=value pair.
    static QStringList split(const QString &joined);

    // Parses one value. Throws SetCookieParseError.
    static SetCookie parse(const QString &piece);

    // Joins the raw header values with ",", splits and parses every piece (all or nothing).
    static std::vector<SetCookie> parseAll(const QStringList &headerValues);
};
