#include "recorder/relay_xml.h"

namespace {

// Far deeper than any answer, conference or document description.
constexpr unsigned int kMaxDepth = 64;

}  // namespace

bool ParseRelayXml(MorvexLibrary::TiXmlDocument& doc, const std::string& text)
{
    return MorvexLibrary::ParseXml(doc, text, kMaxDepth) && !doc.Error();
}
