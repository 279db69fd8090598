// HTTP responses (client side) and requests (server side), with chunked and
// length-bound bodies, fed in pieces of a size the first byte picks.
#include <algorithm>
#include <string>
#include <vector>

#include "base/thread_manager.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_reached.h"
#include "http/http_request_header_mgr.h"
#include "tests/http/response_feeder.h"

namespace {

CFuzzReader g_requests("HTTP request parser");
CFuzzReader g_responses("HTTP response parser");

typedef CHttpParserT<CHttpRequestHeaderMgr, FakeParserOwner> RequestParser;

void ParseRequest(const std::vector<std::string>& pieces)
{
    CHttpRequestHeaderMgr header;
    FakeParserOwner owner;
    RequestParser parser(header, &owner);
    for (const std::string& piece : pieces) {
        CDataPackage input(static_cast<DWORD>(piece.size()), piece.data(), CDataPackage::DONT_DELETE,
                           static_cast<DWORD>(piece.size()));
        const int rv = parser.Analyse(input);
        if (rv == RV_OK) {
            // Read when it took the request line's address.
            if (!header.GetRequestURI().empty()) {
                g_requests.Reached();
            }
            CDataPackage* body = nullptr;
            if (parser.GetContent(body) == RV_OK && body) {
                body->DestroyPackage();
            }
        } else if (rv != RV_ERROR_PARTIAL_DATA) {
            return;
        }
        if (parser.IsFinished()) {
            return;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Chunked decoders are deleted from the main thread's timer pass.
    static CThreadManager* const threads = CThreadManager::Instance();
    const unsigned choice = TakeChoice(data, size, 256);
    const size_t piece = 1 + (choice >> 1) * 4;
    std::vector<std::string> pieces;
    for (size_t offset = 0; offset < size; offset += piece) {
        pieces.emplace_back(reinterpret_cast<const char*>(data) + offset, std::min(piece, size - offset));
    }
    if (choice & 1) {
        ParseRequest(pieces);
    } else if (ParseResponse(pieces, (choice & 2) != 0).status != -1) {
        g_responses.Reached();
    }
    threads->GetMainThread()->HeartBeat();
    return 0;
}
