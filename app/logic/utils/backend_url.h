#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// Addresses built from backend-supplied links, and the rule for which addresses may
// carry the session cookie or an access token.
class BackendUrl {
public:
    // The backend address followed by `url`, only when `url` is a path that starts with a
    // single "/" and holds no backslash or control character; otherwise none.
    static std::optional<QUrl> resolve(const QString &url, const QString &baseAddress);
    // As above, against the current backend client's address.
    static std::optional<QUrl> resolve(const QString &url);

    // True only for an absolute http(s) address on the backend's own scheme, host and port.
    static bool mayCarryCredentials(const QUrl &address, const QString &baseAddress);
    static bool mayCarryCredentials(const QUrl &address);

    // Whether `url` is a path that resolve() accepts.
    static bool isSafePath(const QString &url);
};
