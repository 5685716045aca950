#pragma once

#include "json_types.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace devserver {

// Values a (possibly dotted) field name reaches on one record. A many-to-one
// gives its id (or false), a to-many field every id it holds.
using FieldResolver = std::function<std::vector<Json>(const std::string &path)>;

struct DomainError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Evaluates an Odoo prefix-notation domain ("&", "|", "!" and
// [field, operator, value] conditions; unjoined terms are ANDed).
bool matchesDomain(const Json &domain, const FieldResolver &resolve);

// One comparison of a stored value against a condition's value.
bool compareValue(const Json &stored, const std::string &op, const Json &value);

// SQL LIKE with % and _ wildcards.
bool likeMatch(const std::string &text, const std::string &pattern, bool caseInsensitive);

} // namespace devserver
