// An HTTP-FLV stream cut into pieces as the network might deliver it: at
// each part's end, and within a part every so many bytes. The choice byte
// picks that size (the whole part, or 1 to 4096 bytes, so that the cost per
// byte of small pieces shows) and makes the sink start over at the first
// tag of some type, as a player does on a new stream.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_reached.h"
#include "live/cdn/http_flv_stream_parser.h"

namespace {

CFuzzReader g_tags("HTTP-FLV stream parser");

class CTagSink : public CHttpFlvStreamParser::ISink
{
public:
    CTagSink(CHttpFlvStreamParser& parser, unsigned resetOnType) : m_parser(parser), m_resetOnType(resetOnType) {}

    void OnFlvTag(BYTE type, CDataPackage& body, DWORD, DWORD) override
    {
        g_tags.Reached();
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
    static const size_t kPieceSizes[] = {0, 1, 3, 16, 188, 4096};
    const unsigned choice = TakeChoice(data, size, 4 * 6);
    const unsigned resetOn = kResetOn[choice % 4];
    const size_t pieceSize = kPieceSizes[choice / 4];
    const std::vector<std::string> parts = SplitParts(data, size);
    CHttpFlvStreamParser parser;
    CTagSink sink(parser, resetOn);
    for (const std::string& part : parts) {
        const size_t step = pieceSize == 0 ? std::max<size_t>(part.size(), 1) : pieceSize;
        for (size_t at = 0; at < part.size(); at += step) {
            CFuzzBytes bytes(reinterpret_cast<const uint8_t*>(part.data()) + at, std::min(step, part.size() - at));
            parser.Push(bytes.Package(), &sink);
        }
    }
    return 0;
}
