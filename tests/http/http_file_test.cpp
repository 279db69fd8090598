// The client over local files: what its sink hears for files around the
// size limit, when it is delivered, and the operations it refuses.
#include "http/http_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/smart_pointer.h"
#include "tests/net/tcp_test_util.h"
#include "tests/support/pump_main.h"
#include "tests/support/temp_folder.h"

namespace {

using Events = std::vector<std::string>;

// Keeps each callback as one line of text, so that a test can compare the whole sequence, order
// included, in a single check. The number behind "receive" is the byte count, and body holds the
// latest delivery only, because each OnReceive overwrites it.
class FileSink : public IHttpClientSink
{
public:
    void OnConnect(int result, IHttpClient* client) override
    {
        events.push_back("connect " + std::to_string(result));
        // Leaving from inside the first callback is the hard case for the sender: the timer pass
        // test expects "connect 0" to be the last event then, with no data and no disconnect
        // behind it.
        if (disconnectOnConnect) {
            client->Disconnect(0);
        }
    }
    void OnReceive(CDataPackage& data, ITransport* /*transport*/) override
    {
        events.push_back("receive " + std::to_string(data.GetPackageLength()));
        body = data.FlattenPackage();
    }
    void OnSend(ITransport* /*transport*/) override {}
    void OnDisconnect(int reason, ITransport* /*transport*/) override
    {
        events.push_back("disconnect " + std::to_string(reason));
    }

    bool disconnectOnConnect = false;
    Events events;
    std::string body;
};

TEST(HttpFile, DeliversWholeFilesUpToTheLimit)
{
    TempFolder folder;
    // The limit is 1048576 bytes, which is 1024 * 1024, and it is inclusive: that size still
    // arrives in one piece, while one byte more ends with "connect 10009" alone. An empty file is
    // no error and gives a delivery of 0 bytes.
    const struct {
        size_t size;
        Events events;
    } cases[] = {
        {0, {"connect 0", "receive 0", "disconnect 0"}},
        {16384, {"connect 0", "receive 16384", "disconnect 0"}},
        {1048576, {"connect 0", "receive 1048576", "disconnect 0"}},
        {1048577, {"connect 10009"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string path = folder / std::to_string(c.size);
        std::string content(c.size, '\0');
        // The pattern repeats every 256 bytes, so content shifted by a distance that is no
        // multiple of 256 no longer compares equal.
        for (size_t i = 0; i < c.size; ++i) {
            content[i] = static_cast<char>(i * 7);
        }
        WriteWholeFile(path, content);
        // Its last release deletes it on its own thread.
        TaskThread thread;
        thread.Run([&] {
            CSmartPointer<CHttpFile> file(new CHttpFile());
            ASSERT_TRUE(file->Initialize(path));
            FileSink sink;
            BYTE atOnce = 1;
            // With this option the events arrive inside AsyncOpen, which is why they can be
            // compared right behind the call and why the sink may live on the stack of the task.
            ASSERT_EQ(RV_OK, file->SetOption(HTTP_OPT_DELIVER_AT_ONCE, &atOnce));
            ASSERT_EQ(RV_OK, file->AsyncOpen(&sink));
            EXPECT_EQ(c.events, sink.events);
            // Only the file above the limit has a single event, and it has no body to compare.
            if (c.events.size() > 1) {
                EXPECT_TRUE(sink.body == content);
            }
        });
    }
}

TEST(HttpFile, DeliversOnTheNextTimerPassOfItsThread)
{
    TempFolder folder;
    WriteWholeFile(folder / "page.txt", "page");
    TaskThread thread;
    // The sinks are declared outside the tasks because the callbacks come after the task that
    // called AsyncOpen has returned.
    FileSink sink;
    FileSink quitter;
    quitter.disconnectOnConnect = true;
    CSmartPointer<CHttpFile> file;
    CSmartPointer<CHttpFile> other;
    thread.Run([&] {
        file = new CHttpFile();
        CSmartPointer<CHttpUrl> url(new CHttpUrl());
        ASSERT_TRUE(url->Initialize("file://" + folder / "page.txt"));
        ASSERT_TRUE(file->Initialize(url.Get()));
        ASSERT_EQ(RV_OK, file->AsyncOpen(&sink));
        // Without HTTP_OPT_DELIVER_AT_ONCE the call only arranges the delivery, so the sink has
        // heard nothing yet.
        EXPECT_TRUE(sink.events.empty());
        other = new CHttpFile();
        ASSERT_TRUE(other->Initialize(folder / "page.txt"));
        ASSERT_EQ(RV_OK, other->AsyncOpen(&quitter));
    });
    // An empty task gives the thread a further turn, in which both waiting deliveries are made
    // before the next task looks at the events.
    thread.Run([] {});
    thread.Run([&] {
        EXPECT_EQ((Events{"connect 0", "receive 4", "disconnect 0"}), sink.events);
        EXPECT_EQ("page", sink.body);
        EXPECT_EQ((Events{"connect 0"}), quitter.events);
        // Both clients are released on the thread that opened them, since the last release deletes
        // them there.
        file = nullptr;
        other = nullptr;
    });
}

TEST(HttpFile, RefusesWhatIsNoPartOfAFile)
{
    TempFolder folder;
    WriteWholeFile(folder / "f", "x");
    TaskThread thread;
    thread.Run([&] {
        CSmartPointer<CHttpFile> file(new CHttpFile());
        FileSink sink;
        EXPECT_EQ(RV_ERROR_NOT_INITIALIZED, file->AsyncOpen(&sink));
        // A refused Initialize leaves the object open to another try: the empty path, the absent
        // file and the http address all fail before a good path is taken below. Once one has
        // succeeded, a second is refused even for the same path.
        EXPECT_FALSE(file->Initialize(std::string()));
        EXPECT_FALSE(file->Initialize(folder / "absent"));
        CSmartPointer<CHttpUrl> http(new CHttpUrl());
        ASSERT_TRUE(http->Initialize("http://host/f"));
        EXPECT_FALSE(file->Initialize(http.Get()));
        ASSERT_TRUE(file->Initialize(folder / "f"));
        EXPECT_FALSE(file->Initialize(folder / "f"));
        EXPECT_EQ(RV_ERROR_INVALID_ARG, file->AsyncOpen(nullptr));
        BYTE on = 1;
        EXPECT_EQ(RV_ERROR_INVALID_ARG, file->SetOption(HTTP_OPT_PART_CALLBACK, &on));
        EXPECT_EQ(RV_OK, file->SetOption(HTTP_OPT_DELIVER_AT_ONCE, &on));
        // The sink is a local of this task, so the open relies on the option set just above to
        // finish every callback before the sink goes away.
        ASSERT_EQ(RV_OK, file->AsyncOpen(&sink));
        int status = 0;
        std::string text;
        CHttpUrl* url = nullptr;
        CDataPackage data(1, "x", CDataPackage::DONT_DELETE, 1);
        // These calls are made on a file that opened successfully, so the refusal comes from the
        // operation itself and not from a missing Initialize.
        EXPECT_EQ(RV_ERROR_NOT_IMPLEMENTED, file->GetResponseStatus(status));
        EXPECT_EQ(RV_ERROR_NOT_IMPLEMENTED, file->GetResponseHeader("Host", text));
        EXPECT_EQ(RV_ERROR_NOT_IMPLEMENTED, file->GetRequestMethod(text));
        EXPECT_EQ(RV_ERROR_NOT_IMPLEMENTED, file->GetUrl(url));
        EXPECT_EQ(RV_ERROR_NOT_IMPLEMENTED, file->SendData(data));
        EXPECT_EQ(RV_ERROR_NOT_IMPLEMENTED, file->SetPath("/p"));
        EXPECT_EQ(RV_ERROR_NOT_IMPLEMENTED, file->OpenWithSink(&sink));
    });
}

}  // namespace
