// Responses as real servers write them, captured at test time with
// "curl --raw -i" (head and body byte for byte, chunked coding and trailers
// kept) from nginx and from Node's http module on loopback, then parsed
// whole, byte by byte and split at every point.
#include <gtest/gtest.h>

#include "tests/http/nginx_peer.h"
#include "tests/http/node_peer.h"
#include "tests/http/response_feeder.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/temp_folder.h"

namespace {

// The raw response to a GET, as curl received it.
std::string Capture(unsigned short port, const std::string& path, const std::vector<std::string>& extra = {})
{
    // "--raw" keeps the chunk sizes and trailers that curl would otherwise remove, "-i" puts the
    // head in front of the body, and "-s" keeps the progress display out.
    std::vector<std::string> argv = {"curl", "-s", "--raw", "-i"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back("http://127.0.0.1:" + std::to_string(port) + path);
    std::string response;
    EXPECT_TRUE(RunProgram(argv, &response)) << path;
    return response;
}

// Returns the head with the line end of its last field but without the blank line, which is the
// form in which the store prints it. The input must hold a blank line: otherwise npos + 2 wraps to
// 1 and only the first byte is returned.
std::string HeadOf(const std::string& response)
{
    return response.substr(0, response.find("\r\n\r\n") + 2);
}

TEST(HttpParserCapture, NginxStaticFileBodiesAndBodilessAnswers)
{
    TempFolder folder;
    // With "before", nginx answers 304 to any date not earlier than the file's own, so the year
    // 2100 below works without knowing when the file was written. The second line provides a 204,
    // which has no body.
    NginxPeer nginx(folder, "        if_modified_since before;\n"
                            "        location = /empty { return 204; }\n");
    ASSERT_TRUE(nginx.Running());
    std::string file;
    // The lines end in CR LF, so the body looks like header lines and would show a parser that
    // goes on reading the head.
    for (int i = 0; file.size() < 3000; ++i) {
        file += "line " + std::to_string(i) + " of the static file\r\n";
    }
    WriteWholeFile(folder / "www/file.txt", file);

    struct {
        const char* path;
        std::vector<std::string> extra;
        int status;
        std::string body;
    } const cases[] = {
        {"/file.txt", {}, 200, file},
        {"/file.txt", {"-H", "If-Modified-Since: Fri, 01 Jan 2100 00:00:00 GMT"}, 304, ""},
        {"/empty", {}, 204, ""},
        {"/missing", {}, 404, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + std::to_string(c.status));
        const std::string response = Capture(nginx.Port(), c.path, c.extra);
        const ParseOutcome whole = FeedResponse({response});
        EXPECT_EQ(0, whole.failure);
        EXPECT_TRUE(whole.finished);
        EXPECT_EQ(c.status, whole.status);
        EXPECT_EQ("", whole.rest);
        // The 404 page is written by nginx itself, so only its wording is searched for and not the
        // whole text compared.
        if (c.status == 404) {
            EXPECT_NE(std::string::npos, whole.body.find("404 Not Found"));
        } else {
            EXPECT_EQ(c.body, whole.body);
        }
        // The store prints what it read, Etag in the table's spelling.
        std::string expectedHead = HeadOf(response);
        const size_t etag = expectedHead.find("\r\nETag:");
        // The search text is 7 bytes long, line end included, and is replaced by one of the same
        // length. Only the spelling of the name changes.
        if (etag != std::string::npos) {
            expectedHead.replace(etag, 7, "\r\nEtag:");
        }
        EXPECT_EQ(expectedHead, whole.head);
        // The result of the whole response is the reference that every split of the same bytes
        // must reproduce.
        ExpectSameForEverySplit(response, whole);
    }
}

TEST(HttpParserCapture, NodeChunkedBodiesWithTrailers)
{
    NodePeer node;
    ASSERT_TRUE(node.Running());

    std::string numbered;
    // Twenty pieces of 37, 74 and so on up to 740 bytes, 7770 in all, each filled with its own
    // number. Pieces 10 and 13 therefore consist of nothing but line feeds and carriage returns,
    // which must pass through as data.
    for (int i = 1; i <= 20; ++i) {
        numbered += std::string(i * 37, static_cast<char>(i));
    }
    struct {
        const char* path;
        std::string body;
    } const cases[] = {
        {"/trailers", "first chunk\n" + std::string(5000, 'x') + "\r\nthird chunk, with CR LF inside\r\nlast"},
        {"/chunked", numbered},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string response = Capture(node.Port(), c.path);
        // Makes sure that the server really used chunked coding, since otherwise the case would
        // pass without testing it.
        ASSERT_NE(std::string::npos, response.find("Transfer-Encoding: chunked"));
        const ParseOutcome whole = FeedResponse({response});
        EXPECT_EQ(0, whole.failure);
        EXPECT_TRUE(whole.finished);
        EXPECT_EQ(200, whole.status);
        EXPECT_EQ(c.body, whole.body);
        EXPECT_EQ("", whole.rest);
        EXPECT_EQ(HeadOf(response), whole.head);
        ExpectSameForEverySplit(response, whole);
    }
}

TEST(HttpParserCapture, NodeBodyEndedByTheClose)
{
    NodePeer node;
    ASSERT_TRUE(node.Running());
    // An HTTP/1.0 request keeps Node from using chunked coding, so the response has neither a
    // length nor chunks.
    const std::string response = Capture(node.Port(), "/nolength", {"--http1.0"});
    ASSERT_EQ(std::string::npos, response.find("Content-Length"));
    const ParseOutcome whole = FeedResponse({response});
    EXPECT_EQ(0, whole.failure);
    // The parser cannot see the close, so the message stays unfinished without being a failure,
    // and the body so far is already complete.
    EXPECT_FALSE(whole.finished);
    EXPECT_EQ("a body without a length, ended by the close", whole.body);
    ExpectSameForEverySplit(response, whole);
}

}  // namespace
