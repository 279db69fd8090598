/*
 * Parses session XML, prints elements back to text and builds user records. An element found by
 * FirstSessionElement belongs to the caller's document, which must outlive its use; failed parsing
 * and a missing element both give null.
 */
#include "live/session_xml.h"

#include "base/tick.h"



namespace {

constexpr unsigned int kMaxXmlDepth = 32;

}  // namespace

const MorvexLibrary::TiXmlElement* FirstSessionElement(MorvexLibrary::TiXmlDocument& doc, const std::string& xml,
                                                       const char* name)
{
    if (!MorvexLibrary::ParseXml(doc, xml, kMaxXmlDepth, TIXML_ENCODING_UTF8))
        return nullptr;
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
    // element must not be null here, unlike in Printed.
    element->Accept(&printer);
    return printer.Str();
}

std::string Printed(const MorvexLibrary::TiXmlElement* element)
{
    if (!element)
        return std::string();
    MorvexLibrary::TiXmlPrinter printer;
    element->Accept(&printer);
    return printer.Str();
}

CUserInfo SessionUserInfo(LONGLONG userId, const std::string& name, const std::string& role,
                          const std::string& appData)
{
    CUserInfo info;
    info.userid = userId;
    info.username = name;
    info.userrole = SessionNumber32(role);
    info.userappdata = appData;
    info.updatetime = get_tick_count();
    // A role of "0" counts as no role, so an entry with that and two empty texts is marked unknown
    // too.
    if (info.username.empty() && info.userrole == 0 && info.userappdata.empty())
        info.result = 10011;
    return info;
}
