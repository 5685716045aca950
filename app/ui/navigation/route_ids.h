#pragma once

#include <QVariant>

#include <optional>

// The record id a route argument carries: an integer, or a text holding a decimal integer.
inline std::optional<qint64> idFromRouteArgument(const QVariant &argument)
{
    switch (argument.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: return argument.toLongLong();
    case QMetaType::QString: {
        bool ok = false;
        const qint64 id = argument.toString().toLongLong(&ok, 10);
        if (ok)
            return id;
        break;
    }
    default: break;
    }
    return std::nullopt;
}
