/*
 * Checks the HTTP parser on hand-written bytes: where a head, a chunked body or a body with a
 * length ends, what is refused, and what stays in the input for the next message. Simple cases go
 * through the feeder, which returns one outcome to compare, while tests that look at return codes,
 * owner calls or leftover input drive a parser directly. Such a parser fills the header store
 * passed to it, hands out the body through GetContent, and must be cleared before it reads another
 * message.
 */
#include "http/http_parser.h"

#include <gtest/gtest.h>

#include "tests/http/response_feeder.h"
#include "tests/support/log_capture.h"

namespace {

class HttpParser : public testing::Test
{
protected:
    // Deletes put off during a test are carried out before the next test begins.
    void TearDown() override { RunDeferredDeletes(); }
};

const char kChunkedHead[] = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n";
const char kChunkedWithTrailer[] =
    "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
    "5;ext=1\r\nhello\r\n0\r\nX-A: b\r\n\r\n";

// A complete 200 response as the feeder reports it.
ParseOutcome Finished200(const std::string& head, const std::string& body)
{
    ParseOutcome outcome;
    outcome.finished = true;
    outcome.status = 200;
    outcome.head = head;
    outcome.body = body;
    return outcome;
}

TEST_F(HttpParser, HeadSplitAnywhereParsesAsWhole)
{
    const std::string response = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nServer: s\r\n\r\nabc";
    ExpectSameForEverySplit(response, Finished200("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nServer: s\r\n", "abc"));
}

TEST_F(HttpParser, HeadLineWithBareLineFeedFails)
{
    // The bare line feed stands in turn behind the status line, behind a field and in front of
    // everything. Each must fail with exactly one message, even when a split falls right at the
    // line feed.
    for (const char* response : {"HTTP/1.1 200 OK\nContent-Length: 0\r\n\r\n", "HTTP/1.1 200 OK\r\nA: b\n\r\n",
                                 "\nHTTP/1.1 200 OK\r\n\r\n"}) {
        for (const auto& pieces : EverySplitOf(response)) {
            LogCapture log;
            EXPECT_EQ(RV_ERROR_FAILURE, FeedResponse(pieces).failure) << response;
            EXPECT_EQ(1u, log.Count("not \"\\r\\n\"!,pszBuf=")) << response;
        }
    }
}

TEST_F(HttpParser, BytesBehindContentLengthStayInTheInput)
{
    LogCapture log;
    // Seven bytes follow the head but the length is 5, so "12345" is the body and "67" stays
    // unread in the input. The log line names both numbers.
    const ParseOutcome outcome = FeedResponse({"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n1234567"});
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ("12345", outcome.body);
    EXPECT_EQ("67", outcome.rest);
    EXPECT_EQ(1u, log.Count("m_contentRead=7 ,m_contentLength=5"));
}

TEST_F(HttpParser, ChunkedBodyWithTrailerAndExtension)
{
    // The extension ";ext=1" has no effect, and the expected head holds no "X-A": a trailer is
    // read and dropped, not added to the header.
    ExpectSameForEverySplit(kChunkedWithTrailer, Finished200(kChunkedHead, "hello"));
}

// The owner hears of the end at the last-chunk line and again at the end.
TEST_F(HttpParser, OwnerHearsTheEndAtTheLastChunkAndAtTheBlankLine)
{
    const std::string bytes(kChunkedWithTrailer);
    // The first "0" directly followed by a line end is the last-chunk line, because the one in
    // "200 OK" is followed by a blank. Adding 3 puts the split just behind that line.
    const size_t lastChunk = bytes.find("0\r\n") + 3;
    CHttpResponseHeaderMgr header;
    FakeParserOwner owner;
    ResponseParser parser(header, &owner);

    CDataPackage first(lastChunk, bytes.data(), CDataPackage::DONT_DELETE, lastChunk);
    EXPECT_EQ(RV_ERROR_PARTIAL_DATA, parser.Analyse(first));
    // The owner's callback alone does not mean that the message is complete: after the last-chunk
    // line the trailer is still due, Analyse asks for more and IsFinished is false.
    EXPECT_EQ(1, owner.finishedCalls);
    EXPECT_FALSE(parser.IsFinished());

    const DWORD restSize = static_cast<DWORD>(bytes.size() - lastChunk);
    CDataPackage second(restSize, bytes.data() + lastChunk, CDataPackage::DONT_DELETE, restSize);
    EXPECT_EQ(RV_OK, parser.Analyse(second));
    // The blank line behind the trailer brings the second call, and only then is the message
    // finished.
    EXPECT_EQ(2, owner.finishedCalls);
    EXPECT_TRUE(parser.IsFinished());
}

TEST_F(HttpParser, MalformedChunksFail)
{
    // A size must be a hex number without a sign, and the data must be followed by exactly CR LF.
    // 100000000 in hex is 2^32, the first value beyond 32 bits, and the long row of f overflows
    // even 64 bits; both must be refused instead of wrapping to a small size.
    struct {
        const char* body;
        const char* log;
    } const cases[] = {
        {"zz\r\n", "sscanf() failed! str=zz"},
        {"-1\r\n", "sscanf() failed! str=-1"},
        {"3\r\nabcX\r\n", "*inBuf != '\r', inBuf=X"},
        {"3\r\nabc\rX", "*inBuf != '\n', inBuf=X"},
        {"100000000\r\n", "chunk size too large"},
        {"fffffffffffffffffffff\r\n", "chunk size too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        LogCapture log;
        const std::string response = std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n") + c.body;
        EXPECT_EQ(RV_ERROR_FAILURE, FeedResponse({response}).failure);
        EXPECT_EQ(1u, log.Count(c.log));
    }
}

TEST_F(HttpParser, ChunkSizeReadsAsHexWithPrefixAndBlanks)
{
    // The sizes are 10 from "  A", 3 from "0x3 " with its extension cut off, and 1 from
    // "00000001", so the body has 14 bytes.
    const std::string response =
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
        "  A\r\n0123456789\r\n0x3 ; name=value\r\nabc\r\n00000001\r\nd\r\n0\r\n\r\n";
    ExpectSameForEverySplit(response, Finished200(kChunkedHead, "0123456789abcd"));
}

TEST_F(HttpParser, TransferCodingDecidesHowTheBodyEnds)
{
    // The coding name matches in either case, and chunked coding wins over Content-Length: the
    // second row ends after 2 bytes although 99 were announced.
    struct {
        const char* head;
        const char* body;
        bool finished;
        const char* content;
    } const cases[] = {
        {"Transfer-Encoding: CHUNKED\r\n", "2\r\nok\r\n0\r\n\r\n", true, "ok"},
        {"Content-Length: 99\r\nTransfer-Encoding: chunked\r\n", "2\r\nok\r\n0\r\n\r\n", true, "ok"},
        {"Transfer-Encoding: gzip, chunked\r\n", "2\r\nok\r\n0\r\n\r\n", false, "2\r\nok\r\n0\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        const ParseOutcome outcome =
            FeedResponse({std::string("HTTP/1.1 200 OK\r\n") + c.head + "\r\n", c.body});
        EXPECT_EQ(c.finished, outcome.finished);
        EXPECT_EQ(c.content, outcome.body);
    }
}

// Without a length or chunked coding only the closing connection ends a
// response body; interim and bodiless answers end with their head.
TEST_F(HttpParser, BodyWithoutLengthRunsUntilClose)
{
    // A 304 ends with its head even though it announces 100 bytes, since that length describes a
    // body that is not sent. The parser would otherwise wait for bytes that never come.
    struct {
        const char* response;
        bool finished;
        const char* body;
    } const cases[] = {
        {"HTTP/1.1 200 OK\r\n\r\n", false, ""},
        {"HTTP/1.0 200 OK\r\nConnection: close\r\n\r\npart one, part two", false, "part one, part two"},
        {"HTTP/1.1 304 Not Modified\r\nContent-Length: 100\r\n\r\n", true, ""},
        {"HTTP/1.1 204 No Content\r\n\r\n", true, ""},
        {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.response);
        const std::string bytes(c.response);
        // The cut lies just behind the blank line, so the body comes as a piece of its own. In the
        // rows without a body this feeds an empty piece, which must change nothing.
        const ParseOutcome outcome = FeedResponse({bytes.substr(0, bytes.find("\r\n\r\n") + 4),
                                                   bytes.substr(bytes.find("\r\n\r\n") + 4)});
        EXPECT_EQ(c.finished, outcome.finished);
        EXPECT_EQ(c.body, outcome.body);
    }
}

TEST_F(HttpParser, HaveRecvDataOnlyForBytesWithoutLength)
{
    CHttpResponseHeaderMgr header;
    FakeParserOwner owner;
    ResponseParser parser(header, &owner);
    const std::string bytes = "HTTP/1.1 200 OK\r\n\r\nraw";
    CDataPackage input(bytes.size(), bytes.data(), CDataPackage::DONT_DELETE, bytes.size());
    EXPECT_EQ(RV_ERROR_PARTIAL_DATA, parser.Analyse(input));
    // Without a length the parser can only ask for more, so this call tells that body bytes have
    // arrived which a close would turn into a complete body. With a length, as below, 3 of 9 bytes
    // are merely an incomplete message and it returns false.
    EXPECT_TRUE(parser.HaveRecvData());

    parser.Clear();
    const std::string sized = "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nraw";
    CDataPackage sizedInput(sized.size(), sized.data(), CDataPackage::DONT_DELETE, sized.size());
    EXPECT_EQ(RV_ERROR_PARTIAL_DATA, parser.Analyse(sizedInput));
    EXPECT_FALSE(parser.HaveRecvData());
}

TEST_F(HttpParser, PartCallbackHandsOutEachPieceOnce)
{
    CHttpResponseHeaderMgr header;
    FakeParserOwner owner;
    ResponseParser parser(header, &owner);
    // In this mode Analyse returns RV_OK for each piece of the body, although the message as a
    // whole is not finished until the third.
    parser.SetPartCallback(TRUE);
    const std::string pieces[] = {"HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nab", "cd", "ef"};
    const char* expected[] = {"ab", "cd", "ef"};
    for (int i = 0; i < 3; ++i) {
        CDataPackage input(pieces[i].size(), pieces[i].data(), CDataPackage::DONT_DELETE, pieces[i].size());
        EXPECT_EQ(RV_OK, parser.Analyse(input));
        // The string is new in each round, so bytes handed out a second time would show in the
        // comparison.
        std::string body;
        TakeBody(parser, body);
        EXPECT_EQ(expected[i], body);
    }
    EXPECT_TRUE(parser.IsFinished());
    EXPECT_EQ(1, owner.finishedCalls);
}

TEST_F(HttpParser, GetContentBeforeTheEndIsRefusedWithoutPartMode)
{
    LogCapture log;
    CHttpResponseHeaderMgr header;
    ResponseParser parser(header, nullptr);
    const std::string bytes = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nab";
    CDataPackage input(bytes.size(), bytes.data(), CDataPackage::DONT_DELETE, bytes.size());
    EXPECT_EQ(RV_ERROR_PARTIAL_DATA, parser.Analyse(input));
    CDataPackage* body = nullptr;
    // Outside part mode the body is handed out only when it is complete; the 2 of 6 bytes read so
    // far are refused with a code and an assertion in the log.
    EXPECT_EQ(RV_ERROR_NOT_INITIALIZED, parser.GetContent(body));
    EXPECT_EQ(1u, log.Count("m_finished || m_bPartCallback"));
}

// Bytes behind a finished message, chunked or not, are the next message's.
TEST_F(HttpParser, KeepAliveResponsesFollowEachOther)
{
    const std::string second = "HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\nno";
    CHttpResponseHeaderMgr header;
    FakeParserOwner owner;
    ResponseParser parser(header, &owner);
    const std::string bytes = std::string(kChunkedWithTrailer) + second;
    CDataPackage input(bytes.size(), bytes.data(), CDataPackage::DONT_DELETE, bytes.size());
    // The parser stops right behind the blank line of the trailer, so the second response is still
    // in the input, byte for byte.
    ASSERT_EQ(RV_OK, parser.Analyse(input));
    std::string body;
    TakeBody(parser, body);
    EXPECT_EQ("hello", body);
    EXPECT_EQ(second, input.FlattenPackage());

    // Clear resets the parser for the next message but does not touch the input, which goes on
    // from where the first message ended.
    parser.Clear();
    ASSERT_EQ(RV_OK, parser.Analyse(input));
    EXPECT_EQ(404, header.GetStatus());
    body.clear();
    TakeBody(parser, body);
    EXPECT_EQ("no", body);
    EXPECT_EQ(0u, input.GetPackageLength());
}

// A chained input: the head flattened, the body walked block by block.
TEST_F(HttpParser, ReadsAChainOfPackages)
{
    // The length of 8 is met in the middle of the third package: 2 bytes from the first, 4 from
    // the second and 2 from the third. The remaining "esNEXT" must stay in the chain.
    const std::string a = "HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\nbo";
    const std::string b = "dy b";
    const std::string c = "ytesNEXT";
    CDataPackage first(a.size(), a.data(), CDataPackage::DONT_DELETE, a.size());
    CDataPackage second(b.size(), b.data(), CDataPackage::DONT_DELETE, b.size());
    CDataPackage third(c.size(), c.data(), CDataPackage::DONT_DELETE, c.size());
    first.Append(&second);
    second.Append(&third);

    CHttpResponseHeaderMgr header;
    ResponseParser parser(header, nullptr);
    ASSERT_EQ(RV_OK, parser.Analyse(first));
    std::string body;
    TakeBody(parser, body);
    EXPECT_EQ("body byt", body);
    EXPECT_EQ("esNEXT", first.FlattenPackage());
}

TEST_F(HttpParser, OversizedHeadsAndChunkLinesFailCleanly)
{
    const std::string longLine(kHttpMaxLineLength, 'x');
    std::string manyLines = "HTTP/1.1 200 OK\r\n";
    for (size_t i = 0; i < kHttpMaxHeadLines; ++i) {
        manyLines += "X-Line: " + std::to_string(i) + "\r\n";
    }
    std::string bigHead = "HTTP/1.1 200 OK\r\n";
    // Each field takes about half the permitted line length, so the limit on the whole head is
    // passed without any line being too long.
    while (bigHead.size() <= kHttpMaxHeadSize) {
        bigHead += "X-Big: " + std::string(kHttpMaxLineLength / 2, 'b') + "\r\n";
    }
    // The second row never ends its line, so the limit must also hold for a line still being
    // collected; otherwise a peer could make it grow without end. Chunk lines and trailers come
    // behind the head and need limits of their own.
    struct {
        std::string response;
        const char* log;
    } const cases[] = {
        {"HTTP/1.1 200 OK\r\nX-Long: " + longLine + "\r\n\r\n", "head line too long"},
        {"HTTP/1.1 200 OK\r\nX-Long: " + longLine, "head line too long"},
        {manyLines + "\r\n", "too many head lines"},
        {bigHead + "\r\n", "head too large"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1;" + longLine + "\r\n", "chunk line too long"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n" + manyLines, "too many trailer lines"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        // Each response is fed whole and again cut after 100 bytes, so a limit must also count
        // what was kept from an earlier piece. It is reported once in both cases.
        for (const auto& pieces : {std::vector<std::string>{c.response},
                                   std::vector<std::string>{c.response.substr(0, 100), c.response.substr(100)}}) {
            LogCapture log;
            EXPECT_EQ(RV_ERROR_FAILURE, FeedResponse(pieces).failure);
            EXPECT_EQ(1u, log.Count(c.log));
        }
    }

    // Just within the limits still parses.
    const std::string fits = "HTTP/1.1 200 OK\r\nX: " + std::string(kHttpMaxLineLength - 5, 'y') + "\r\n\r\n";
    // "X: " takes 3 bytes and the line end 2, so this line is exactly kHttpMaxLineLength bytes
    // long, line end included, and that is still allowed.
    EXPECT_EQ(0, FeedResponse({fits}).failure);
}

// The parser template needs an owner type with this method even when it reads requests. The test
// passes a null owner, so the method is never called.
struct FakeServerOwner
{
    void OnResponseFinished() {}
};

TEST_F(HttpParser, RequestWithoutLengthHasNoBody)
{
    CHttpRequestHeaderMgr header;
    CHttpParserT<CHttpRequestHeaderMgr, FakeServerOwner> parser(header, nullptr);
    const std::string bytes = "GET /x HTTP/1.1\r\nHost: h\r\n\r\n";
    CDataPackage input(bytes.size(), bytes.data(), CDataPackage::DONT_DELETE, bytes.size());
    // A request without a length ends with its head, unlike a response, which would run on until
    // the close.
    EXPECT_EQ(RV_OK, parser.Analyse(input));
    EXPECT_TRUE(parser.IsFinished());
    EXPECT_EQ("/x", header.GetRequestURI());

    parser.Clear();
    // The announced length of 4 is above the maximum of 3, so the request is refused although its
    // whole body is at hand.
    parser.SetMaxContentLength(3);
    const std::string post = "POST /up HTTP/1.1\r\nContent-Length: 4\r\n\r\nabcd";
    CDataPackage postInput(post.size(), post.data(), CDataPackage::DONT_DELETE, post.size());
    EXPECT_EQ(RV_ERROR_FAILURE, parser.Analyse(postInput));
}

TEST_F(HttpParser, NoBodyOptionEndsEveryMessageWithItsHead)
{
    CHttpResponseHeaderMgr header;
    ResponseParser parser(header, nullptr);
    // The message ends with its head despite the 100 bytes announced, as the answer to a HEAD
    // request does.
    parser.SetNoBody(TRUE);
    const std::string bytes = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";
    CDataPackage input(bytes.size(), bytes.data(), CDataPackage::DONT_DELETE, bytes.size());
    EXPECT_EQ(RV_OK, parser.Analyse(input));
    EXPECT_TRUE(parser.IsFinished());
    parser.Clear();
    // Clear resets the message but keeps this option, so it holds for every later message until it
    // is changed.
    EXPECT_TRUE(parser.GetNoBody());
}

}  // namespace
