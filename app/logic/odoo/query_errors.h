#pragma once

#include <QString>

#include <stdexcept>

// A record the caller relies on is missing, or the backend refused an operation
// ("Order with id 42 not found", "Order line update was rejected by the server").
class StateError : public std::runtime_error {
public:
    explicit StateError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// The backend answered a write with false ("Order update was rejected by the server").
class WriteRejectedError : public StateError {
public:
    using StateError::StateError;
};

// The order an earlier attempt of the wizard made was confirmed at the backend meanwhile;
// `orderName` is its name ("S00012").
class OrderConfirmedMeanwhileError : public StateError {
public:
    explicit OrderConfirmedMeanwhileError(const QString &orderName)
        : StateError(QStringLiteral("Order %1, made by an earlier attempt, was confirmed meanwhile").arg(orderName)),
          _orderName(orderName)
    {
    }
    const QString &orderName() const { return _orderName; }

private:
    QString _orderName;
};

// A backend reply whose shape or cross-references do not fit.
class FormatError : public std::runtime_error {
public:
    explicit FormatError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// A backend answer of the wrong JSON type.
class AnswerTypeError : public std::runtime_error {
public:
    explicit AnswerTypeError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// An argument refused before any backend call; names the argument and its value.
class InvalidArgumentError : public std::invalid_argument {
public:
    InvalidArgumentError(const QString &name, const QString &value)
        : std::invalid_argument(QStringLiteral("Invalid argument (%1): %2").arg(name, value).toStdString()), _name(name),
          _value(value)
    {
    }
    QString name() const { return _name; }
    QString value() const { return _value; }

private:
    QString _name;
    QString _value;
};
