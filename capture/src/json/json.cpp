/*
 * Holds JSON values and writes them as text. The constructors here end in a shared Node whose
 * variant holds one of seven alternatives, and that alternative decides the value's type and
 * printed form. dump() starts an empty string and passes it to the appending overload, which calls
 * itself for array elements and object values, so one string collects the whole tree.
 */
#include "json/json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <variant>

namespace Retail {

// The order of the alternatives must match the Type enum, because type() casts the variant's index
// straight to it.
struct Json::Node {
    std::variant<std::nullptr_t, bool, int, double, std::string, Json::array, Json::object> value;
};

namespace {

// JSON has no NaN or infinity, so those become null. Seventeen significant digits let a reader
// recover the same double: 0.1 is written as 0.10000000000000001, and 2.0 as plain 2.
void dumpNumber(double value, std::string& out) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // to_chars gives printf's "%.17g" in the C locale, whatever locale the host process set.
    char buf[32];
    auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 17);
    out.append(buf, result.ptr);
}

void dumpNumber(int value, std::string& out) {
    char buf[16];
    auto result = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, result.ptr);
}

// The length is tested first, so a sequence cut off by the end of the string does not match and
// its bytes are copied unchanged.
bool startsLineSeparator(const std::string& s, size_t i, uint8_t last) {
    return i + 2 < s.size() && static_cast<uint8_t>(s[i]) == 0xe2 && static_cast<uint8_t>(s[i + 1]) == 0x80 &&
           static_cast<uint8_t>(s[i + 2]) == last;
}

// Quotes and backslashes are escaped, control characters get their short or \u00XX form, and the
// two Unicode line separators (U+2028, U+2029) are escaped so that the text is also valid
// JavaScript. Every other byte, including the rest of UTF-8, is written as it is.
void dumpString(const std::string& value, std::string& out) {
    out += '"';
    for (size_t i = 0; i < value.size(); ++i) {
        const char ch = value[i];
        switch (ch) {
            case '\\':
                out += "\\\\";
                continue;
            case '"':
                out += "\\\"";
                continue;
            case '\b':
                out += "\\b";
                continue;
            case '\f':
                out += "\\f";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            default:
                break;
        }
        // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative there
        // and pass as control characters.
        if (static_cast<uint8_t>(ch) <= 0x1f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(ch));
            out += buf;
        } else if (startsLineSeparator(value, i, 0xa8)) {
            out += "\\u2028";
            // Skips two of the sequence's three bytes; the loop's own ++i takes the third.
            i += 2;
        } else if (startsLineSeparator(value, i, 0xa9)) {
            out += "\\u2029";
            i += 2;
        } else {
            out += ch;
        }
    }
    out += '"';
}

// Merges the lambdas into one callable for std::visit. The exact match wins overload resolution,
// so a bool is not printed as a number.
template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace

Json::Json() : Json(nullptr) {}
Json::Json(std::nullptr_t) : mNode(std::make_shared<Node>(Node{nullptr})) {}
Json::Json(bool value) : mNode(std::make_shared<Node>(Node{value})) {}
Json::Json(int value) : mNode(std::make_shared<Node>(Node{value})) {}
Json::Json(double value) : mNode(std::make_shared<Node>(Node{value})) {}
// Without this overload a string literal would become a bool, since that built-in conversion is
// preferred over the one to std::string.
Json::Json(const char* value) : Json(std::string(value)) {}
Json::Json(std::string value) : mNode(std::make_shared<Node>(Node{std::move(value)})) {}
Json::Json(array values) : mNode(std::make_shared<Node>(Node{std::move(values)})) {}
Json::Json(object values) : mNode(std::make_shared<Node>(Node{std::move(values)})) {}

Json::Type Json::type() const {
    return static_cast<Type>(mNode->value.index());
}

std::string Json::dump() const {
    std::string out;
    dump(out);
    return out;
}

// Appends without clearing `out`, which the recursion relies on.
void Json::dump(std::string& out) const {
    std::visit(Overloaded{
                   [&](std::nullptr_t) { out += "null"; },
                   [&](bool v) { out += v ? "true" : "false"; },
                   [&](int v) { dumpNumber(v, out); },
                   [&](double v) { dumpNumber(v, out); },
                   [&](const std::string& v) { dumpString(v, out); },
                   [&](const array& v) {
                       out += '[';
                       for (size_t i = 0; i < v.size(); ++i) {
                           if (i > 0) out += ", ";
                           v[i].dump(out);
                       }
                       out += ']';
                   },
                   [&](const object& v) {
                       out += '{';
                       bool first = true;
                       for (const auto& [key, item] : v) {
                           if (!first) out += ", ";
                           first = false;
                           dumpString(key, out);
                           out += ": ";
                           item.dump(out);
                       }
                       out += '}';
                   },
               },
               mNode->value);
}

}  // namespace Retail
