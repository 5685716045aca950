#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QUrl>

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>

Q_DECLARE_LOGGING_CATEGORY(lcDesktopUpdate)

// The offered release: the version as written in the feed (trimmed) and whether it is
// mandatory.
struct DesktopUpdate {
    QString version;
    bool critical = false;

    bool operator==(const DesktopUpdate &) const = default;
};

// A malformed feed, item or version.
class AppcastFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A three-part commercial release number: no sign, no leading zeros, nothing around it.
class AppcastVersion {
public:
    // Throws AppcastFormatError("Expected commercial release version").
    static AppcastVersion parse(const QString &text);

    int compareTo(const AppcastVersion &other) const;
    const std::array<std::int64_t, 3> &parts() const { return _parts; }

private:
    std::array<std::int64_t, 3> _parts{};
};

inline constexpr qint64 kAppcastMaxBytes = 1'048'576;
inline constexpr const char *kSparkleNamespace = "http://www.andymatuschak.org/xml-namespaces/sparkle";

// Picks the newest eligible Windows release newer than `own` from a Sparkle appcast.
// Items with a format fault are skipped with a warning; a feed that cannot be read at all
// throws (AppcastFormatError for a bad root, no channel, too large or broken XML).
std::optional<DesktopUpdate> selectDesktopUpdate(const QString &feedText, const AppcastVersion &own,
                                                 const QUrl &feedUrl);
