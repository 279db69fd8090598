// XML to JSON: an XML document becomes a cJSON tree printed as formatted
// JSON text. The top object has one member named after the root element;
// below it an element with attributes or child elements is an object
// (attributes as string members, its text as "text", children by name, or one
// array named after the first child when that name repeats), an element with
// only text is a string, and an empty element is null.
// Static functions only; any thread.
#pragma once

#include <string>

#include "base/json.h"
#include "base/types.h"
#include "base/xml.h"

class CXml2Json
{
public:
    // Larger texts and deeper documents are refused before TinyXML, whose
    // parser recurses once per level, sees them.
    static constexpr size_t kMaxTextSize = 8 * 1024 * 1024;
    static constexpr unsigned int kMaxDepth = 256;

    // 0 with `json` set; RV_ERROR_FAILURE, `json` untouched, when there is no
    // root element or the document is nested deeper than kMaxDepth.
    // `forceArray` puts the root's children into an array even when their
    // name does not repeat.
    static int Transfer(MorvexLibrary::TiXmlDocument& doc, std::string& json, BOOL forceArray);
    // Parses `xml` first; RV_ERROR_FAILURE when no root element results.
    static int TransferXML(const std::string& xml, std::string& json);
    // Reads `xmlFile` and, on success, writes the JSON text into `jsonFile`
    // (created or truncated). The result is that of the conversion: a JSON
    // file that cannot be written is only logged.
    static int TransferXMLFile(const std::string& xmlFile, const std::string& jsonFile, BOOL forceArray);
    // Adds `element` to `parent`: appended when `inArray`, else a member named
    // after the element. RV_ERROR_FAILURE when it is nested deeper than
    // kMaxDepth (what was added so far stays in `parent`).
    static int Xml2Json(MorvexLibrary::TiXmlElement* element, MorvexLibrary::cJSON* parent, BOOL inArray,
                        BOOL forceArray);

private:
    static int Convert(const MorvexLibrary::TiXmlElement* element, MorvexLibrary::cJSON* parent, BOOL inArray,
                       BOOL forceArray, unsigned int depth);
    static int Parse(const std::string& xml, std::string& json, BOOL forceArray);
};
