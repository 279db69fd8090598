/*
 * Turns XML text, files or parsed documents into JSON by walking the TinyXML tree and building a
 * cJSON tree beside it. Text and file input go through Parse, which applies the size and depth
 * limits before Transfer converts the root and prints the result. Convert does the real work,
 * recursing once per element level, and Xml2Json exposes it for a caller's own tree. No state is
 * kept between calls.
 */
#include "base/xml2_json.h"

#include <fstream>
#include <iterator>

#include "base/log_wrapper.h"

using MorvexLibrary::cJSON;
using MorvexLibrary::TiXmlAttribute;
using MorvexLibrary::TiXmlDocument;
using MorvexLibrary::TiXmlElement;
using MorvexLibrary::TiXmlNode;

namespace {

// The whole file when it opens and holds at most `maxSize` bytes.
bool ReadBoundedFile(const std::string& path, size_t maxSize, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    // The text is filled even when it turns out too large, which lets the caller log its size.
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return text.size() <= maxSize;
}

// The container takes ownership of the item, so deleting the top of the tree frees it. Array
// entries carry no name, and `name` is then ignored.
void AddItem(cJSON* container, const char* name, cJSON* item, bool inArray)
{
    if (inArray) {
        cJSON_AddItemToArray(container, item);
    } else {
        cJSON_AddItemToObject(container, name, item);
    }
}

}  // namespace

int CXml2Json::Transfer(TiXmlDocument& doc, std::string& json, BOOL forceArray)
{
    const TiXmlElement* root = doc.RootElement();
    if (root == nullptr) {
        RV_LOG_WARN("CXml2Json::Transfer, no root element");
        return RV_ERROR_FAILURE;
    }
    cJSON* top = cJSON_CreateObject();
    // The root counts as level 1, so an element at level 256 still converts and one at 257 fails.
    int rv = Convert(root, top, FALSE, forceArray, 1);
    if (RV_SUCCEEDED(rv)) {
        char* text = cJSON_Print(top);
        if (text != nullptr) {
            json = text;
            // cJSON_Print returns a buffer of its own, which has to be released once it is copied.
            cJSON_free(text);
        } else {
            rv = RV_ERROR_OUT_OF_MEMORY;
        }
    }
    // Runs after a failure too: whatever Convert attached before it stopped hangs below `top` and
    // goes with it.
    cJSON_Delete(top);
    return rv;
}

int CXml2Json::TransferXML(const std::string& xml, std::string& json)
{
    return Parse(xml, json, FALSE);
}

int CXml2Json::TransferXMLFile(const std::string& xmlFile, const std::string& jsonFile, BOOL forceArray)
{
    std::string xml;
    if (!ReadBoundedFile(xmlFile, kMaxTextSize, xml)) {
        RV_LOG_WARN("CXml2Json::TransferXMLFile, cannot read " << xmlFile.c_str() << ", size=" << xml.size());
        return RV_ERROR_FAILURE;
    }
    std::string json;
    const int rv = Parse(xml, json, forceArray);
    if (RV_FAILED(rv)) {
        return rv;
    }
    // Opened only after the conversion succeeded, since opening truncates: a refused document
    // leaves an existing JSON file as it was.
    std::ofstream out(jsonFile, std::ios::binary | std::ios::trunc);
    // A stream that failed to open fails this test as well, so one check covers both cases.
    if (!(out << json)) {
        RV_LOG_WARN("CXml2Json::TransferXMLFile, cannot write " << jsonFile.c_str());
    }
    return rv;
}

int CXml2Json::Xml2Json(TiXmlElement* element, cJSON* parent, BOOL inArray, BOOL forceArray)
{
    return Convert(element, parent, inArray, forceArray, 1);
}

int CXml2Json::Parse(const std::string& xml, std::string& json, BOOL forceArray)
{
    TiXmlDocument doc;
    // The size is tested first, so an oversized text never reaches the parser. A true result from
    // ParseXml does not mean the parse succeeded; a document left without a root is caught in
    // Transfer.
    if (xml.size() > kMaxTextSize || !MorvexLibrary::ParseXml(doc, xml, kMaxDepth)) {
        RV_LOG_WARN("CXml2Json::Parse, refused: size=" << xml.size() << ", or nested deeper than " << kMaxDepth);
        return RV_ERROR_FAILURE;
    }
    return Transfer(doc, json, forceArray);
}

// element = null                         ; no attribute, child or text
//         / string                       ; text only
//         / { attribute* text* child* }  ; children by name, or
//         / { attribute* N: [ text* child* ] }  ; all in one array named after
//                                          the first child N when it repeats
int CXml2Json::Convert(const TiXmlElement* element, cJSON* parent, BOOL inArray, BOOL forceArray,
                       unsigned int depth)
{
    // Checked here as well as in Parse, because Transfer and Xml2Json accept trees that did not
    // pass through Parse.
    if (depth > kMaxDepth) {
        RV_LOG_WARN("CXml2Json::Convert, nested deeper than " << kMaxDepth);
        return RV_ERROR_FAILURE;
    }
    const char* name = element->Value();
    const char* text = element->GetText();
    const TiXmlElement* first = element->FirstChildElement();
    if (element->FirstAttribute() == nullptr && first == nullptr) {
        AddItem(parent, name, text != nullptr ? cJSON_CreateString(text) : cJSON_CreateNull(), inArray);
        return RV_OK;
    }

    cJSON* object = cJSON_CreateObject();
    // Attached before it is filled, so an early return below leaves nothing outside the parent's
    // tree.
    AddItem(parent, name, object, inArray);
    for (const TiXmlAttribute* attribute = element->FirstAttribute(); attribute != nullptr;
         attribute = attribute->Next()) {
        cJSON_AddItemToObject(object, attribute->Name(), cJSON_CreateString(attribute->Value()));
    }

    const bool repeat = first != nullptr && first->NextSiblingElement(first->Value()) != nullptr;
    cJSON* container = object;
    // With no child there is no name for the array: the children stay members.
    if (first != nullptr && (repeat || forceArray)) {
        // For example, <r k="1"><i>a</i><i>b</i></r> becomes {"r": {"k": "1", "i": ["a", "b"]}}:
        // attributes stay on the object and the children go into the array.
        container = cJSON_CreateArray();
        cJSON_AddItemToObject(object, first->Value(), container);
    }
    const bool intoArray = container != object;

    if (text != nullptr) {
        AddItem(container, "text", cJSON_CreateString(text), intoArray);
    } else if (!repeat) {
        // GetText sees text only as the first child, so later text is gathered here.
        // <p><b/>tail</p> gives "text": "tail" and then "b": null, text coming before the children
        // whatever their order in the XML.
        for (const TiXmlNode* node = element->FirstChild(); node != nullptr; node = node->NextSibling()) {
            if (node->ToText() != nullptr) {
                AddItem(container, "text", cJSON_CreateString(node->Value()), intoArray);
            }
        }
    }
    for (const TiXmlElement* child = first; child != nullptr; child = child->NextSiblingElement()) {
        // `forceArray` is not handed down: it shapes only the element the caller started with.
        const int rv = Convert(child, container, intoArray, FALSE, depth + 1);
        if (RV_FAILED(rv)) {
            return rv;
        }
    }
    return RV_OK;
}
