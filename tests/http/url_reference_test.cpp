/*
 * Checks the text ResolveUrlReference returns for a base address and a reference. The first test
 * runs one base with a path and a query through a table of references; the second takes bases that
 * lack a path or a scheme.
 */
#include "http/url_reference.h"

#include <gtest/gtest.h>

namespace {

// The reference resolution examples of RFC 3986 (section 5.4), fragments
// dropped, and what a redirect's Location gives in front of a CDN.
TEST(UrlReference, ResolvesAgainstTheAddressAsked)
{
    // The last segment is "d;p", so a relative path replaces it and drops the query, "?y" replaces
    // the query alone, and "#s" or an empty reference keeps both. With "../../../g" the first two
    // ".." remove c and b, the third finds nothing left to remove, and the result is /g.
    const std::string base = "http://a/b/c/d;p?q";
    const struct {
        const char* reference;
        const char* resolved;
    } cases[] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q"},
        {"g#s", "http://a/b/c/g"},
        {"g?y#s", "http://a/b/c/g?y"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        // Abnormal examples: more ".." than segments, dots inside names.
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g"},
        {"http:g", "http:g"},
        // A whole address stands as it is; a port and a query come along.
        {"http://cdn:8080/ok/x.ts?t=1", "http://cdn:8080/ok/x.ts?t=1"},
        {"/ok/x.ts?t=1", "http://a/ok/x.ts?t=1"},
    };
    for (const auto& c : cases) {
        // The quotes around the reference make the empty one visible in a failure message.
        EXPECT_EQ(c.resolved, ResolveUrlReference(base, c.reference)) << "\"" << c.reference << "\"";
    }
}

TEST(UrlReference, AHostWithoutPathAndABaseWithoutScheme)
{
    // A base without a path resolves as if its path were "/": the port stays and ".." cannot climb
    // above the root.
    EXPECT_EQ("http://h:81/g", ResolveUrlReference("http://h:81", "g"));
    EXPECT_EQ("http://h:81/g", ResolveUrlReference("http://h:81", "../g"));
    // Without a scheme in the base there is no address to build, and the result is empty.
    EXPECT_EQ("", ResolveUrlReference("/b/c", "g"));
    EXPECT_EQ("", ResolveUrlReference("", "/g"));
}

}  // namespace
