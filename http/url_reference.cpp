/*
 * Resolves a reference in three moves: Split cuts both texts into parts, ResolveUrlReference takes
 * what the reference lacks from the base, and the parts are joined again. The first part present
 * in the reference, in the order scheme, authority, path and query, decides how much of the base
 * is used. The has flags keep an empty part apart from an absent one, so "/a?" retains its
 * question mark.
 */
#include "http/url_reference.h"

#include <cctype>

namespace {

// A reference split as RFC 3986 appendix B splits it, the fragment left out.
struct UrlParts
{
    bool hasScheme = false;
    std::string scheme;
    bool hasAuthority = false;
    std::string authority;
    std::string path;
    bool hasQuery = false;
    std::string query;
};

bool IsSchemeText(const std::string& text)
{
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) {
        return false;
    }
    for (const char c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

UrlParts Split(const std::string& whole)
{
    UrlParts parts;
    const std::string text = whole.substr(0, whole.find('#'));
    size_t at = 0;
    // A colon before any '/' or '?' ends a scheme; elsewhere it is the path's.
    const size_t colon = text.find_first_of(":/?");
    if (colon != std::string::npos && text[colon] == ':' && IsSchemeText(text.substr(0, colon))) {
        parts.hasScheme = true;
        parts.scheme = text.substr(0, colon);
        at = colon + 1;
    }
    // Here at may equal text.size(), as with "http:"; compare accepts that and finds no match.
    if (text.compare(at, 2, "//") == 0) {
        const size_t end = text.find_first_of("/?", at + 2);
        parts.hasAuthority = true;
        parts.authority = text.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
        at = end == std::string::npos ? text.size() : end;
    }
    const size_t question = text.find('?', at);
    parts.path = text.substr(at, question == std::string::npos ? std::string::npos : question - at);
    if (question != std::string::npos) {
        parts.hasQuery = true;
        parts.query = text.substr(question + 1);
    }
    return parts;
}

// Drops the last segment written out, with its '/'.
void DropLastSegment(std::string& output)
{
    // An output without '/' is emptied, so surplus ".." segments cannot climb above the root.
    const size_t slash = output.rfind('/');
    output.erase(slash == std::string::npos ? 0 : slash);
}

// RFC 3986 section 5.2.4.
std::string RemoveDotSegments(std::string input)
{
    std::string output;
    while (!input.empty()) {
        if (input.compare(0, 3, "../") == 0) {
            input.erase(0, 3);
        } else if (input.compare(0, 2, "./") == 0) {
            input.erase(0, 2);
        } else if (input.compare(0, 3, "/./") == 0) {
            // The second '/' stays to begin the next segment.
            input.erase(0, 2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.compare(0, 4, "/../") == 0) {
            input.erase(0, 3);
            DropLastSegment(output);
        } else if (input == "/..") {
            input = "/";
            DropLastSegment(output);
        } else if (input == "." || input == "..") {
            input.clear();
        } else {
            // The search starts at 1 to pass the segment's own leading '/'. "/a/b/../c" writes
            // "/a" and "/b", meets "/../c", drops "/b" and ends as "/a/c".
            const size_t end = input.find('/', 1);
            output += input.substr(0, end);
            input.erase(0, end == std::string::npos ? input.size() : end);
        }
    }
    return output;
}

// RFC 3986 section 5.2.3.
std::string Merge(const UrlParts& base, const std::string& path)
{
    if (base.hasAuthority && base.path.empty()) {
        return "/" + path;
    }
    const size_t slash = base.path.rfind('/');
    // "/a/b" with "c" gives "/a/c": the last segment of the base is replaced, not extended.
    return slash == std::string::npos ? path : base.path.substr(0, slash + 1) + path;
}

}  // namespace

std::string ResolveUrlReference(const std::string& base, const std::string& reference)
{
    const UrlParts from = Split(base);
    if (!from.hasScheme) {
        return std::string();
    }
    const UrlParts ref = Split(reference);
    // Starts as the reference, so its own query stands unless it is replaced below.
    UrlParts target = ref;
    if (ref.hasScheme) {
        target.path = RemoveDotSegments(ref.path);
    } else {
        target.scheme = from.scheme;
        if (ref.hasAuthority) {
            target.path = RemoveDotSegments(ref.path);
        } else {
            target.hasAuthority = from.hasAuthority;
            target.authority = from.authority;
            // An empty path points at the base document itself: "?x" keeps the path and changes
            // the query, and an empty reference keeps both.
            if (ref.path.empty()) {
                target.path = from.path;
                if (!ref.hasQuery) {
                    target.hasQuery = from.hasQuery;
                    target.query = from.query;
                }
            } else {
                target.path = RemoveDotSegments(ref.path[0] == '/' ? ref.path : Merge(from, ref.path));
            }
        }
    }
    std::string whole = target.scheme + ":";
    if (target.hasAuthority) {
        whole += "//" + target.authority;
    }
    whole += target.path;
    if (target.hasQuery) {
        whole += "?" + target.query;
    }
    return whole;
}
