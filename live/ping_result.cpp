/*
 * Turns the load balancer's XML answer into plain strings and maps a refusal's reason to a join
 * result. The reason stays text until RefusalCode reads it, so that call means something only
 * after a successful parse.
 */
#include "live/ping_result.h"

#include <cstdlib>

#include "base/xml.h"
#include "live/tixml_attr.h"

namespace {

// A PingResult is one flat element; anything deeper is not an answer.
constexpr unsigned int kMaxDepth = 16;

}  // namespace

// Trailing text is ignored: "3x" reads as 3 and gives RET_REFUSED_BUSY.
RET_CODE PingResult::RefusalCode() const
{
    // strtol stays defined on overflow, where atoi does not.
    switch (std::strtol(reason.c_str(), nullptr, 10)) {
    case 3:
    case 6:
        return RET_REFUSED_BUSY;
    case 5:
        return RET_REFUSED_REASON5;
    default:
        return RET_JOIN_FAILED;
    }
}

bool ParsePingResult(const std::string& body, PingResult& out)
{
    MorvexLibrary::TiXmlDocument doc;
    if (!MorvexLibrary::ParseXml(doc, body, kMaxDepth))
        return false;
    const MorvexLibrary::TiXmlElement* element = doc.FirstChildElement("PingResult");
    if (!element)
        return false;
    // The fields are written from here on, so a failed parse leaves out unchanged.
    out.result = GetTiXmlAttr(element, "result");
    out.reason = GetTiXmlAttr(element, "reason");
    out.idcid = GetTiXmlAttr(element, "idcid");
    out.connectsvr = GetTiXmlAttr(element, "connectsvr");
    out.topsvr = GetTiXmlAttr(element, "topsvr");
    out.forcehttp = GetTiXmlAttr(element, "forcehttp");
    out.cdn1 = GetTiXmlAttr(element, "cdn1");
    out.cdn2 = GetTiXmlAttr(element, "cdn2");
    return true;
}
