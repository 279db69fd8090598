// What the relay client reads from the service while it follows a live
// session: the XML interface's answer, the load balancer's ping result,
// the documents' descriptions and pages its fetchers download, and the
// session's data messages (document actions, the media index). Each part
// is one of them: its first byte even answers the oldest request waiting
// (fuzz_http.h) with the rest, odd hands the rest to the session's message
// dispatcher as a message (fuzz_rtmp_message.h).
#include <string>
#include <vector>

#include "fuzz/fuzz_http.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_main_thread.h"
#include "fuzz/fuzz_reached.h"
#include "fuzz/fuzz_reader_sink.h"
#include "fuzz/fuzz_rtmp_message.h"
#include "recorder/live_cast.h"

namespace {

// Reached once the relay handed on data it made of what it read.
CFuzzReader g_follows("relay client");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StartFuzzMainThread();
    const std::vector<std::string> parts = SplitParts(data, size);
    CFuzzReaderSink sink;
    {
        CLiveCast cast(&sink);
        if (cast.Init(11, 0, "1001", 22, 0, "2002", "http://xmlapi.example/api", "idc1") == RV_OK &&
            cast.Start(0) == RV_OK) {
            IKVRtmpCliSessionSink* session = &cast;
            CRtmpMessageDispatcher dispatcher(session);
            DWORD timestamp = 0;
            for (const std::string& part : parts) {
                if (part.empty()) {
                    continue;
                }
                if (part[0] & 1) {
                    DispatchRtmpMessage(dispatcher, part.substr(1), timestamp += 40);
                } else {
                    CFuzzHttp::AnswerWithPart(part.substr(1));
                }
            }
            PumpFuzzMain();
        }
        cast.Stop();
    }
    if (sink.Packages() > 0) {
        g_follows.Reached();
    }
    CFuzzHttp::Clear();
    FlushFuzzMain();
    return 0;
}
