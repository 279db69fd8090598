// An HTTP-FLV stream cut into pieces where the input says: each part is
// one piece as the network might deliver it. The choice byte makes the
// sink start over at the first tag of some type, as a player does on a
// new stream.
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "live/cdn/http_flv_stream_parser.h"

namespace {

class CTagSink : public CHttpFlvStreamParser::ISink
{
public:
    CTagSink(CHttpFlvStreamParser& parser, unsigned resetOnType) : m_parser(parser), m_resetOnType(resetOnType) {}

    void OnFlvTag(BYTE type, CDataPackage& body, DWORD, DWORD) override
    {
        // Every byte handed on is read.
        m_bytes += body.FlattenPackage().size();
        if (type == m_resetOnType) {
            m_resetOnType = 0;
            m_parser.Reset();
        }
    }

private:
    CHttpFlvStreamParser& m_parser;
    unsigned m_resetOnType;
    size_t m_bytes = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const unsigned kResetOn[] = {0, 8, 9, 18};
    const unsigned resetOn = kResetOn[TakeChoice(data, size, 4)];
    const std::vector<std::string> pieces = SplitParts(data, size);
    CHttpFlvStreamParser parser;
    CTagSink sink(parser, resetOn);
    for (const std::string& piece : pieces) {
        CDataPackage package(static_cast<DWORD>(piece.size()), piece.data(), CDataPackage::DONT_DELETE,
                             static_cast<DWORD>(piece.size()));
        parser.Push(package, &sink);
    }
    return 0;
}
