#pragma once

#include <QString>

#include <optional>

// Who a piece of stored work belongs to: the backend's base address, its database and
// the signed-in user.
struct BackendPrincipal {
    QString baseUrl;
    QString database;
    qint64 userId = 0;

    bool operator==(const BackendPrincipal &) const = default;

    // From the backend client's address and the signed-in session; none without a session.
    static std::optional<BackendPrincipal> current();
    // As current(), but none once signed out; a session being renewed still names its user.
    static std::optional<BackendPrincipal> signedIn();

    // A 64-bit digest of the principal for indexed look-ups (never 0, which stands for
    // "no principal"); two principals may share it, so matches are compared in full.
    qint64 storageKey() const;
    static qint64 storageKeyOf(const std::optional<BackendPrincipal> &principal)
    {
        return principal ? principal->storageKey() : 0;
    }
};

// True while the session manager renews an expired session with the stored credentials
// (defined beside it).
bool backendSessionRenewing();
