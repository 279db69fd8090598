// RTMP reception, in messages per second. A local server (the tests' python
// RTMP peer) sends a recorded stream (a minute of 320x240 H.264 and AAC, ten
// times over) as fast as the socket takes it; the client session plays it on
// a task thread, as players do. rtmpdump and ffmpeg play the same stream from
// the same server, process start included. The reader rows reassemble the
// same chunks from memory, at the server's chunk size (4096) and at 128, and
// one message of 1 and 4 MiB from 1-byte chunks.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/smart_pointer.h"
#include "base/thread_manager.h"
#include "base/thread_wrapper.h"
#include "media/flv_header.h"
#include "media/flv_reader.h"
#include "media/flv_tag.h"
#include "rtmp/session/rtmp_chunk_reader.h"
#include "rtmp/session/rtmp_chunk_writer.h"
#include "rtmp/session/rtmp_client_session.h"
#include "tests/rtmp/null_session_sink.h"
#include "tests/support/func_msg.h"
#include "tests/support/media_tool.h"

namespace {

constexpr int kRepeats = 10;

struct Stream
{
    ~Stream()
    {
        if (server > 0) {
            kill(server, SIGTERM);
            WaitProgram(server);
        }
    }

    TempFolder folder;
    std::string flv;
    // The server reports what it sees: into a file, which never fills up.
    pid_t server = -1;
    std::string url;
    int64_t messages = 0;
};

// The port the server prints first, once it listens; 0 when it does not.
std::string ServerPort(const std::string& output)
{
    for (int i = 0; i < 3000; ++i) {
        const std::string text = ReadWholeFile(output);
        const size_t end = text.find('\n');
        if (end != std::string::npos) {
            return text.substr(text.find(' ') + 1, end - text.find(' ') - 1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "0";
}

int64_t CountTags(const std::string& flv)
{
    CFlvReader reader;
    CKVFlvHeader header;
    reader.Init(flv, FALSE, TRUE);
    reader.ReadHeader(header);
    int64_t count = 0;
    for (;;) {
        CSmartPointer<CKVFlvTag> tag;
        if (reader.GetNextTag(tag.ParaInOut()) != RV_OK || !tag.Get()) {
            return count;
        }
        count += tag->GetTagType() != TAG_TYPE_DATA ? 1 : 0;
    }
}

const Stream& GetStream()
{
    // Ends with the program, and the server with it.
    static const std::unique_ptr<Stream> stream = [] {
        auto s = std::make_unique<Stream>();
        s->flv = s->folder / "minute.flv";
        Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i",
                "sine=frequency=440:sample_rate=44100", "-t", "60", "-c:v", "libx264", "-preset", "veryfast", "-g",
                "50", "-c:a", "aac", "-f", "flv", s->flv});
        s->messages = CountTags(s->flv) * kRepeats;
        s->server = SpawnProgram({"python3", "-u", STROVIK_SOURCE_DIR "/tests/rtmp/rtmp_peer.py", "127.0.0.1", "replay",
                                  s->flv + ":" + std::to_string(kRepeats)},
                                 s->folder / "server.txt");
        s->url = "rtmp://127.0.0.1:" + ServerPort(s->folder / "server.txt") + "/vod/s";
        return s;
    }();
    return *stream;
}

// Counts what a playing session receives; done once the server closes.
class CCountingSink : public CNullSessionSink
{
public:
    explicit CCountingSink(IKVRtmpCliSession*& session) : m_session(session) {}

    void OnConnect(int result) override
    {
        if (result == RV_OK) {
            m_session->Play("s");
        } else {
            Finish();
        }
    }
    void OnRecvAVData(CDataPackage&, BOOL, DWORD) override { ++messages; }
    void OnStop(int) override { Finish(); }

    void Wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [this] { return m_finished; });
    }

    int64_t messages = 0;

private:
    void Finish()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
        m_done.notify_all();
    }

    IKVRtmpCliSession*& m_session;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
};

void BM_SessionPlaysFromLocalServer(benchmark::State& state)
{
    const Stream& stream = GetStream();
    CThreadWrapper* thread = nullptr;
    CThreadManager::Instance()->CreateTaskThread(thread, TRUE, CThreadManager::TF_JOINABLE, -1);
    for (auto _ : state) {
        IKVRtmpCliSession* session = nullptr;
        CCountingSink sink(session);
        RunOnThread(thread, [&] {
            session = CreateCliSession();
            session->AddReference();
            return session->Connect(stream.url, "", &sink);
        });
        sink.Wait();
        RunOnThread(thread, [&] {
            session->Stop();
            return static_cast<int>(session->ReleaseReference());
        });
        if (sink.messages != stream.messages) {
            state.SkipWithError("messages lost");
            break;
        }
    }
    thread->Stop(nullptr);
    thread->Join(0);
    thread->Destory(0);
    state.SetItemsProcessed(state.iterations() * stream.messages);
}
BENCHMARK(BM_SessionPlaysFromLocalServer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RtmpdumpPlaysFromLocalServer(benchmark::State& state)
{
    const Stream& stream = GetStream();
    for (auto _ : state) {
        RunProgram({"rtmpdump", "-q", "-r", stream.url, "-o", "/dev/null"});
    }
    state.SetItemsProcessed(state.iterations() * stream.messages);
}
BENCHMARK(BM_RtmpdumpPlaysFromLocalServer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FfmpegPlaysFromLocalServer(benchmark::State& state)
{
    const Stream& stream = GetStream();
    for (auto _ : state) {
        Ffmpeg({"-threads", "1", "-i", stream.url, "-map", "0", "-c", "copy", "-f", "null", "-"});
    }
    state.SetItemsProcessed(state.iterations() * stream.messages);
}
BENCHMARK(BM_FfmpegPlaysFromLocalServer)->Unit(benchmark::kMillisecond)->UseRealTime();

class CMessageCounter : public IRtmpChunkReaderSink
{
public:
    int OnRtmpMessage(CRtmpPacket&, CRtmpHeader&) override
    {
        ++messages;
        return RV_OK;
    }
    int64_t messages = 0;
};

// The stream's tags as a server chunks them, headers compressed.
std::string ChunkedStream(const std::string& flv, DWORD chunkSize)
{
    CRtmpChunkWriter writer;
    writer.SetChunkSize(chunkSize);
    CFlvReader reader;
    CKVFlvHeader header;
    reader.Init(flv, FALSE, TRUE);
    reader.ReadHeader(header);
    std::string wire;
    for (;;) {
        CSmartPointer<CKVFlvTag> tag;
        if (reader.GetNextTag(tag.ParaInOut()) != RV_OK || !tag.Get()) {
            return wire;
        }
        if (tag->GetTagType() == TAG_TYPE_DATA || !tag->GetData()) {
            continue;
        }
        const bool audio = tag->GetTagType() == TAG_TYPE_AUDIO;
        CRtmpHeader sent;
        CDataPackagePtr bytes = writer.Chunk(audio ? RTMP_OBJECT_AUDIO : RTMP_OBJECT_VIDEO, *tag->GetData(),
                                             audio ? 6 : 7, tag->GetTimeStamp(), 1, sent);
        writer.Commit(sent, tag->GetTimeStamp());
        wire += bytes->FlattenPackage();
    }
}

void BM_ChunkReaderFromMemory(benchmark::State& state)
{
    const Stream& stream = GetStream();
    const DWORD chunkSize = static_cast<DWORD>(state.range(0));
    const std::string wire = ChunkedStream(stream.flv, chunkSize);
    CDataPackage package(static_cast<DWORD>(wire.size()), wire.data(), CDataPackage::DONT_DELETE,
                         static_cast<DWORD>(wire.size()));
    int64_t messages = 0;
    for (auto _ : state) {
        CRtmpChunkReader reader;
        reader.SetChunkSize(chunkSize);
        CMessageCounter counter;
        reader.Append(package);
        reader.Parse(counter);
        messages = counter.messages;
    }
    state.SetItemsProcessed(state.iterations() * messages);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(wire.size()));
}
BENCHMARK(BM_ChunkReaderFromMemory)->Arg(4096)->Arg(128)->Unit(benchmark::kMillisecond)->UseRealTime();

// One video message of the given length in 1-byte chunks, as a hostile peer
// may send it: the time per byte must not grow with the message.
void BM_ReassembleOneByteChunks(benchmark::State& state)
{
    CRtmpChunkWriter writer;
    writer.SetChunkSize(1);
    const std::string body(static_cast<size_t>(state.range(0)), 'v');
    CDataPackage bytes(static_cast<DWORD>(body.size()), body.data(), CDataPackage::DONT_DELETE,
                       static_cast<DWORD>(body.size()));
    CRtmpHeader sent;
    const std::string wire = writer.Chunk(RTMP_OBJECT_VIDEO, bytes, 7, 0, 1, sent)->FlattenPackage();
    CDataPackage package(static_cast<DWORD>(wire.size()), wire.data(), CDataPackage::DONT_DELETE,
                         static_cast<DWORD>(wire.size()));
    for (auto _ : state) {
        CRtmpChunkReader reader;
        reader.SetChunkSize(1);
        CMessageCounter counter;
        reader.Append(package);
        reader.Parse(counter);
        benchmark::DoNotOptimize(counter.messages);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReassembleOneByteChunks)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
