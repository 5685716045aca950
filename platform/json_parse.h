#pragma once

#include "platform/json.h"
#include "platform/json_nesting.h"

#include <stdexcept>

namespace qorb::json {

// Outside JSON that cannot be used: not JSON, or nested deeper than kMaxNestingDepth.
class ParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses outside text; throws ParseError naming why it was refused. tryParse applies the same
// rules and gives nullopt instead.
Json parse(const QByteArray &bytes);

} // namespace qorb::json
