/*
 * Finds one field in the query of a sent request and undoes its escaping, failing the running test
 * when a byte stands raw that the chosen encoding would have escaped. SentQueryValue cuts the
 * field out and hands its raw value to Decoded, which asks StandsRaw about bytes that are neither
 * a form blank nor a valid escape.
 */
#include "tests/live/sent_query.h"

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string_view>

namespace {

bool StandsRaw(unsigned char c, QueryEncoding encoding)
{
    if (std::isalnum(c))
        return true;
    if (encoding == QueryEncoding::kForm)
        return std::string_view("*-._").find(static_cast<char>(c)) != std::string_view::npos;
    return c > 0x20 && c < 0x7F && std::string_view("&#%+").find(static_cast<char>(c)) == std::string_view::npos;
}

std::string Decoded(const std::string& text, QueryEncoding encoding)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '+' && encoding == QueryEncoding::kForm) {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            // "%2B" gives 0x2B, a '+'. The two isxdigit checks keep std::stoi from throwing.
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else if (StandsRaw(c, encoding)) {
            // A '%' without two hex digits behind it gets here too, and StandsRaw refuses it in
            // both encodings.
            out += static_cast<char>(c);
        } else {
            ADD_FAILURE() << "unescaped character " << static_cast<int>(c) << " at " << i << " of " << text;
            return std::string();
        }
    }
    return out;
}

}  // namespace

std::string SentQueryValue(const std::string& request, const std::string& name, QueryEncoding encoding)
{
    const std::string url = request.substr(0, request.find('#'));
    const size_t query = url.find('?');
    if (query != std::string::npos) {
        std::istringstream fields(url.substr(query + 1));
        for (std::string field; std::getline(fields, field, '&');) {
            // Matching "name=" at position 0 keeps "id" from finding "uid=" or "idx="; the first
            // match wins.
            if (field.rfind(name + "=", 0) == 0)
                return Decoded(field.substr(name.size() + 1), encoding);
        }
    }
    ADD_FAILURE() << "no " << name << " in " << request;
    return std::string();
}
