#pragma once

#include <nlohmann/json.hpp>

#include <QString>
#include <optional>

// Ordered JSON everywhere: keeps key order and tells 12 from 12.0.
using Json = nlohmann::ordered_json;

namespace qorb::json {

inline QString toQString(const std::string &s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
inline std::string toStd(const QString &s) { return s.toUtf8().toStdString(); }

// Parses text; nullopt when it is not JSON.
std::optional<Json> tryParse(const QByteArray &bytes);
// Compact text of a value (no spaces), UTF-8.
QByteArray dump(const Json &value);
// Compact text as QString.
QString dumpString(const Json &value);

// The backend's "false for empty" convention.
inline bool isFalse(const Json &v) { return v.is_boolean() && !v.get<bool>(); }
// True for an integer number (signed or unsigned), false for reals.
inline bool isInteger(const Json &v) { return v.is_number_integer(); }

// Name of a value's JSON kind, for error messages.
const char *kindName(const Json &v);

} // namespace qorb::json
