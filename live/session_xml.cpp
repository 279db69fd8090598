#include "live/session_xml.h"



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

DWORD SessionNumber32(const std::string& text)
{
    return static_cast<DWORD>(LiveXmlNumber(text));
}

std::string StreamPrinted(const MorvexLibrary::TiXmlElement* element)
{
    MorvexLibrary::TiXmlPrinter printer;
    printer.SetStreamPrinting();
    element->Accept(&printer);
    return printer.Str();
}
