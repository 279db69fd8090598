/*
 * Builds each message by joining strings, without an XML writer, so every piece has to be fit for
 * its place before it is joined. Message ids pass through XmlEscaped, question text through
 * CdataSafe and user ids through Unsigned, while userNameXml goes in as given.
 */
#include "live/live_user_xml.h"

#include "live/live_xml_text.h"

namespace {

const char kXmlHead[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

// A negative id is written as its unsigned 64-bit value: -1 gives 18446744073709551615.
std::string Unsigned(LONGLONG value)
{
    return std::to_string(static_cast<unsigned long long>(value));
}

}  // namespace

std::string CLiveUserXml::Question(LONGLONG llUserId, const std::string& id, const std::string& userNameXml,
                                   const std::string& text)
{
    return QuestionHead(llUserId, id, userNameXml) + QuestionText(text);
}

std::string CLiveUserXml::QuestionHead(LONGLONG llUserId, const std::string& id, const std::string& userNameXml)
{
    return std::string(kXmlHead) + "<module name=\"qa\" userid=\"" + Unsigned(llUserId) + "\"><qamsg id=\"" +
           XmlEscaped(id) + "\" name=\"" + userNameXml + "\">";
}

// Closes the elements that QuestionHead opened, so the two parts only form a message in that
// order.
std::string CLiveUserXml::QuestionText(const std::string& text)
{
    return "<![CDATA[" + CdataSafe(text) + "]]></qamsg></module>";
}

std::string CLiveUserXml::SameQuestion(LONGLONG llUserId, const std::string& id, const std::string& userNameXml)
{
    return std::string(kXmlHead) + "<module name=\"qa\" userid=\"" + Unsigned(llUserId) + "\"><qaasksame id=\"" +
           XmlEscaped(id) + "\" name=\"" + userNameXml + "\"/></module>";
}

std::string CLiveUserXml::RollCall2Ack(LONGLONG llUserId, const std::string& senderId, long time)
{
    // The digits are copied, not converted, so leading zeros and any length pass.
    if (senderId.empty() || senderId.find_first_not_of("0123456789") != std::string::npos)
        return std::string();
    return std::string(kXmlHead) + "<module name=\"rollCall2Ack\"><ems type=\"rollCall2Ack\" senderId=\"" +
           Unsigned(llUserId) + "\" destid=" + senderId + " time=\"" + std::to_string(time) + "\" /></module>";
}

std::string CLiveUserXml::UserInfoQuery(const std::vector<LONGLONG>& ids)
{
    // Duplicates are counted and listed again; no ids give usernum 0.
    std::string xml = std::string(kXmlHead) + "<module name=\"ems\"><ems type=\"user.app.info\" usernum=\"" +
                      std::to_string(ids.size()) + "\">";
    for (LONGLONG id : ids)
        xml += "<user globaluserid=\"" + Unsigned(id) + "\" />";
    return xml + "</ems></module>";
}
