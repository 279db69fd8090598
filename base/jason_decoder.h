// Reads a JSON object into member name -> value text, or a JSON array into
// the texts of its object elements. A string value is stored decoded; any
// other value as it stands in the input, less the blanks between tokens
// (numbers with their own digits, true, false, null, and nested objects
// and arrays whole). Parsing is cJSON's, bounded in size here
// and in nesting by cJSON. Each parse adds to what earlier ones stored.
// One thread.
#pragma once

#include <cstring>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/types.h"

// Member names in strcmp order (an empty name first).
struct strltcompare
{
    bool operator()(const std::string& first, const std::string& second) const
    {
        return strcmp(first.c_str(), second.c_str()) < 0;
    }
};

class CJasonDecoder
{
public:
    static constexpr size_t kMaxTextSize = 8 * 1024 * 1024;

    CJasonDecoder() = default;
    // Parse(strContent).
    explicit CJasonDecoder(const std::string& strContent);

    // An object adds its members (a name seen again takes the newer value), an
    // array its object elements. 0, also for an empty or blank text, which
    // adds nothing; RV_ERROR_INVALID_ARG, adding nothing, for any other text
    // that is not one JSON object or array or is larger than kMaxTextSize.
    int Parse(const std::string& strContent);
    // As Parse, for an array only; elements other than objects are skipped.
    int ParseArray(const std::string& strContent);

    // When `key` is present, `value` = its text; else `value` stays as it was.
    // Always 0.
    int GetValue(const std::string& key, std::string& value) const;
    // The text's leading decimal integer as strtol reads it, cut to 32 bits.
    int GetValue(const std::string& key, int& value) const;
    // The object texts found in arrays, in order.
    const std::list<std::string>& GetArrayElements() const { return m_lstElements; }

private:
    enum class Want { kObjectOrArray, kArray };
    int ParseAs(const std::string& strContent, Want want);
    // `texts` holds the compact input text of each value, in order.
    void AddMembers(const MorvexLibrary::cJSON* object, const std::vector<std::string>& texts);
    void AddElements(const MorvexLibrary::cJSON* array, const std::vector<std::string>& texts);

    std::map<std::string, std::string, strltcompare> m_mapMembers;
    std::list<std::string> m_lstElements;
};
