#include "live/session_xml.h"

#include <cstdlib>

#include "base/util_api.h"

namespace {

constexpr unsigned int kMaxXmlDepth = 32;

}  // namespace

const MorvexLibrary::TiXmlElement* FirstSessionElement(MorvexLibrary::TiXmlDocument& doc, const std::string& xml,
                                                       const char* name)
{
    if (!MorvexLibrary::XmlNestingWithin(xml, kMaxXmlDepth))
        return nullptr;
    doc.Parse(xml.c_str(), nullptr, TIXML_ENCODING_UTF8);
    return doc.FirstChildElement(name);
}

LONGLONG SessionNumber64(const std::string& text)
{
    return std::strtoll(text.c_str(), nullptr, 10);
}

DWORD SessionNumber32(const std::string& text)
{
    return static_cast<DWORD>(std::strtol(text.c_str(), nullptr, 10));
}

std::string StreamPrinted(const MorvexLibrary::TiXmlElement* element)
{
    MorvexLibrary::TiXmlPrinter printer;
    printer.SetStreamPrinting();
    element->Accept(&printer);
    return printer.Str();
}

std::string XmlEscaped(const std::string& value)
{
    std::string out;
    CUtilAPI::XMLSCEncode(value, out);
    return out;
}

std::string CdataSafe(const std::string& text)
{
    std::string out;
    size_t from = 0;
    for (size_t end = text.find("]]>"); end != std::string::npos; end = text.find("]]>", from)) {
        out.append(text, from, end + 2 - from).append("]]><![CDATA[");
        from = end + 2;
    }
    return out.append(text, from, std::string::npos);
}
