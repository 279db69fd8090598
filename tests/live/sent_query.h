// Reads what a live player sent as a server reads a request's query, so that
// a test sees a value the way the service does, not the way it was meant.
#pragma once

#include <string>

// Which characters a value's encoding leaves as they are.
enum class QueryEncoding {
    // Form encoding: letters, digits and "*-._"; a blank goes as '+'.
    kForm,
    // Only what cannot stand in a query value escaped: printable ASCII
    // other than blank, '&', '#', '%' and '+'.
    kQuerySafe,
};

// The value of the field `name` in the query of `request`: the query ends at
// any '#' and splits at each '&', and the value is percent-decoded. A
// character that `encoding` would have escaped fails the test, as does a
// missing field; both give an empty string.
std::string SentQueryValue(const std::string& request, const std::string& name, QueryEncoding encoding);
