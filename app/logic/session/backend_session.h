#pragma once

#include "platform/json.h"

#include <QString>

// The signed-in backend session. Immutable by convention: a new session id gives a new record.
struct BackendSession {
    QString id; // empty: no valid session
    qint64 userId = 0;
    qint64 partnerId = 0;
    QString userLogin, userName, userLang, userTz;
    bool isSystem = false;
    QString dbName, serverVersion;

    // Copy with another id; an empty id also resets every other field.
    BackendSession withSessionId(const QString &newId) const;

    // From the "result" object of the sign-in reply. Throws std::invalid_argument naming the field.
    static BackendSession fromLoginReply(const Json &result);

    // Stored form (ten keys, fixed order) and its reader (std::invalid_argument on a bad field).
    Json toJson() const;
    static BackendSession fromJson(const Json &json);

    bool operator==(const BackendSession &) const = default;
};
