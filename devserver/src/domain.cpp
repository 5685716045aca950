/*
 * Decides whether one record satisfies a search domain held as JSON. The domain walk hands each
 * condition to a leaf evaluator, which asks the caller's resolver for the record's values and
 * tests them one at a time; equality, ordering and pattern matching branch off from that single
 * comparison. Nothing is kept between calls, so the outcome rests on the domain and on what the
 * resolver returns. Bad structure or an unknown operator ends in a DomainError.
 */
#include "domain.h"

#include <algorithm>
#include <cctype>

namespace devserver {

namespace {

// Only null and false count as unset; 0 and empty text are real values, so a stored 0 does not
// equal false.
bool isEmptyValue(const Json &v)
{
    return v.is_null() || (v.is_boolean() && !v.get<bool>());
}

// Odoo accepts the texts "True"/"False" for boolean fields.
bool asBoolean(const Json &v, bool &out)
{
    if (v.is_boolean()) {
        out = v.get<bool>();
        return true;
    }
    if (v.is_string()) {
        const auto &s = v.get_ref<const std::string &>();
        if (s == "True" || s == "true") {
            out = true;
            return true;
        }
        if (s == "False" || s == "false") {
            out = false;
            return true;
        }
    }
    return false;
}

// The unset test comes first, so a condition value of false matches a stored null as well as a
// stored false. Numbers compare as doubles, making 1 equal 1.0. A boolean on either side accepts
// the other side's text form, so a stored true equals "True" but not 1.
bool equalValues(const Json &stored, const Json &value)
{
    if (isEmptyValue(value) && !value.is_string())
        return isEmptyValue(stored);
    if (stored.is_number() && value.is_number())
        return stored.get<double>() == value.get<double>();
    if (stored.is_boolean() || value.is_boolean()) {
        bool a = false;
        bool b = false;
        return asBoolean(stored, a) && asBoolean(value, b) && a == b;
    }
    return stored == value;
}

bool orderValues(const Json &stored, const std::string &op, const Json &value)
{
    int cmp = 0;
    if (stored.is_number() && value.is_number()) {
        const double a = stored.get<double>();
        const double b = value.get<double>();
        cmp = a < b ? -1 : (a > b ? 1 : 0);
    } else if (stored.is_string() && value.is_string()) {
        cmp = stored.get_ref<const std::string &>().compare(value.get_ref<const std::string &>());
    } else {
        // Mixed or unset operands have no order, so all four operators fail on them: false is
        // neither below 5 nor at least 5.
        return false;
    }
    if (op == "<")
        return cmp < 0;
    if (op == "<=")
        return cmp <= 0;
    if (op == ">")
        return cmp > 0;
    return cmp >= 0;
}

// Matches from ti and pi onward, recursing only after a run of %. It works byte by byte, so _
// takes one byte, not one multi-byte character.
bool likeAt(const std::string &t, size_t ti, const std::string &p, size_t pi, bool ci)
{
    while (pi < p.size()) {
        const char pc = p[pi];
        if (pc == '%') {
            while (pi < p.size() && p[pi] == '%')
                ++pi;
            if (pi == p.size())
                return true;
            // Tries each length the wildcard could swallow, starting with none: for text "abcbd"
            // and pattern "a%bd", the rest "bd" fails at index 1 and succeeds at index 3.
            for (size_t k = ti; k <= t.size(); ++k) {
                if (likeAt(t, k, p, pi, ci))
                    return true;
            }
            return false;
        }
        if (ti >= t.size())
            return false;
        if (pc != '_') {
            const char a = ci ? char(std::tolower(static_cast<unsigned char>(t[ti]))) : t[ti];
            const char b = ci ? char(std::tolower(static_cast<unsigned char>(pc))) : pc;
            if (a != b)
                return false;
        }
        ++ti;
        ++pi;
    }
    // Text left over after the pattern ends is a mismatch: "ab" does not match "abc".
    return ti == t.size();
}

bool isNegative(const std::string &op)
{
    return op == "!=" || op == "<>" || op == "not in" || op == "not like" || op == "not ilike";
}

std::string positiveOf(const std::string &op)
{
    if (op == "!=" || op == "<>")
        return "=";
    if (op == "not in")
        return "in";
    if (op == "not like")
        return "like";
    if (op == "not ilike")
        return "ilike";
    return op;
}

bool evalCondition(const Json &cond, const FieldResolver &resolve)
{
    if (!cond.is_array() || cond.size() != 3 || !cond[0].is_string() || !cond[1].is_string())
        throw DomainError("Invalid leaf " + cond.dump());
    const std::string op = cond[1].get<std::string>();
    std::vector<Json> values = resolve(cond[0].get<std::string>());
    // An empty relation is tested as false, so a condition "= false" finds it, and the operator
    // still gets checked.
    if (values.empty())
        values.push_back(false);
    // Negation applies to the whole set of values. With ids 1 and 2, "!= 1" becomes "= 1", which
    // holds for one id, so the result is false; testing "!=" per id would let 2 make it true.
    const std::string positive = positiveOf(op);
    const bool any = std::any_of(values.begin(), values.end(), [&](const Json &v) {
        return compareValue(v, positive, cond[2]);
    });
    return isNegative(op) ? !any : any;
}

} // namespace

bool likeMatch(const std::string &text, const std::string &pattern, bool caseInsensitive)
{
    return likeAt(text, 0, pattern, 0, caseInsensitive);
}

bool compareValue(const Json &stored, const std::string &op, const Json &value)
{
    if (op == "=" || op == "==")
        return equalValues(stored, value);
    if (op == "!=" || op == "<>")
        return !equalValues(stored, value);
    if (op == "in" || op == "not in") {
        if (!value.is_array())
            throw DomainError("Operator '" + op + "' needs a list, got " + value.dump());
        const bool found = std::any_of(value.begin(), value.end(),
                                       [&](const Json &v) { return equalValues(stored, v); });
        return op == "in" ? found : !found;
    }
    if (op == "like" || op == "ilike" || op == "=like" || op == "=ilike" || op == "not like"
        || op == "not ilike") {
        // Anything but text cannot match a pattern, so an unset field fails "like" and passes "not
        // like".
        if (!stored.is_string())
            return op.rfind("not", 0) == 0;
        const std::string raw = value.is_string() ? value.get<std::string>() : value.dump();
        // A leading = takes the pattern as given; the other forms search inside the text, so "bc"
        // becomes "%bc%" and matches "abcd".
        const bool exact = op[0] == '=';
        const std::string pattern = exact ? raw : "%" + raw + "%";
        const bool ci = op.find("ilike") != std::string::npos;
        const bool hit = likeMatch(stored.get_ref<const std::string &>(), pattern, ci);
        return op.rfind("not", 0) == 0 ? !hit : hit;
    }
    if (op == "<" || op == "<=" || op == ">" || op == ">=")
        return orderValues(stored, op, value);
    throw DomainError("Invalid operator '" + op + "'");
}

bool matchesDomain(const Json &domain, const FieldResolver &resolve)
{
    if (domain.is_null() || (domain.is_boolean() && !domain.get<bool>()))
        return true;
    if (!domain.is_array())
        throw DomainError("A domain must be a list, got " + domain.dump());
    // Right to left with a stack: an operator takes its operands from the top.
    std::vector<bool> stack;
    // For ["|", A, B, C] the stack receives C, B, A; "|" then merges A and B, leaving C to be
    // ANDed at the end. Every condition is evaluated, so a malformed one throws even when the
    // others already settle the result.
    for (auto it = domain.rbegin(); it != domain.rend(); ++it) {
        const Json &term = *it;
        if (term.is_string()) {
            const auto &op = term.get_ref<const std::string &>();
            if (op == "!") {
                if (stack.empty())
                    throw DomainError("'!' without an operand");
                stack.back() = !stack.back();
            } else if (op == "&" || op == "|") {
                if (stack.size() < 2)
                    throw DomainError("'" + op + "' needs two operands");
                const bool a = stack.back();
                stack.pop_back();
                const bool b = stack.back();
                stack.back() = op == "&" ? (a && b) : (a || b);
            } else {
                throw DomainError("Unknown domain operator '" + op + "'");
            }
        } else {
            stack.push_back(evalCondition(term, resolve));
        }
    }
    // An empty list leaves the stack empty, which counts as a match.
    return std::all_of(stack.begin(), stack.end(), [](bool b) { return b; });
}

} // namespace devserver
