// Feeds response bytes to a client-side parser, piece by piece, the way the
// client connection does, and records what came out: the head as the store
// prints it, the body, and the bytes left behind the message.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "base/data_package.h"
#include "base/thread_manager.h"
#include "base/thread_wrapper.h"
#include "http/http_parser.h"
#include "http/http_response_header_mgr.h"

struct FakeParserOwner
{
    int finishedCalls = 0;
    void OnResponseFinished() { ++finishedCalls; }
};

typedef CHttpParserT<CHttpResponseHeaderMgr, FakeParserOwner> ResponseParser;

struct ParseOutcome
{
    int failure = 0;           // the first result other than 0 and 10013
    bool finished = false;     // the parser finished the message
    int status = -1;
    std::string head;
    std::string body;
    std::string rest;          // bytes behind the message, left unparsed

    bool operator==(const ParseOutcome& other) const
    {
        return failure == other.failure && finished == other.finished &&
               status == other.status && head == other.head && body == other.body && rest == other.rest;
    }
};

inline std::ostream& operator<<(std::ostream& out, const ParseOutcome& o)
{
    return out << "{failure=" << o.failure << " finished=" << o.finished
               << " status=" << o.status << " head=" << o.head.size() << "B body=" << o.body.size()
               << "B rest=" << o.rest.size() << "B}";
}

// Moves whatever body the parser hands out onto out.
inline void TakeBody(ResponseParser& parser, std::string& out)
{
    CDataPackage* body = nullptr;
    if (parser.GetContent(body) == RV_OK && body != nullptr) {
        out += body->FlattenPackage();
        body->DestroyPackage();
    }
}

// Chunked decoders and connections are deleted from the main thread's next
// timer pass; the test thread is that thread.
inline void RunDeferredDeletes()
{
    CThreadManager::Instance()->GetMainThread()->HeartBeat();
}

// One Analyse per piece; the input ending stands for the connection closing.
inline ParseOutcome ParseResponse(const std::vector<std::string>& pieces, bool partCallback = false)
{
    ParseOutcome outcome;
    CHttpResponseHeaderMgr header;
    FakeParserOwner owner;
    ResponseParser parser(header, &owner);
    parser.SetPartCallback(partCallback);
    for (const std::string& piece : pieces) {
        if (parser.IsFinished()) {
            outcome.rest += piece;
            continue;
        }
        const DWORD size = static_cast<DWORD>(piece.size());
        CDataPackage input(size, piece.data(), CDataPackage::DONT_DELETE, size);
        const int rv = parser.Analyse(input);
        if (rv != RV_OK && rv != RV_ERROR_PARTIAL_DATA) {
            outcome.failure = rv;
            break;
        }
        if (rv == RV_OK) {
            TakeBody(parser, outcome.body);
        }
        outcome.rest += input.FlattenPackage();
    }
    outcome.finished = parser.IsFinished();
    if (outcome.failure == 0 && !outcome.finished && parser.HaveRecvData()) {
        // What the client does at close with a body that stated no length.
        parser.SetPartCallback(TRUE);
        TakeBody(parser, outcome.body);
    }
    outcome.status = header.GetStatus();
    outcome.head = header.HaveAllHeaders() ? header.Flatten() : std::string();
    return outcome;
}

inline ParseOutcome FeedResponse(const std::vector<std::string>& pieces, bool partCallback = false)
{
    const ParseOutcome outcome = ParseResponse(pieces, partCallback);
    RunDeferredDeletes();
    return outcome;
}

// True when the split at `at` falls inside a run of one repeated byte, two
// bytes away from either end: the parser is then in the same state as at
// the neighbouring points, so such splits add time and nothing else.
inline bool InsideRepeatedRun(const std::string& bytes, size_t at)
{
    if (at < 2 || at + 2 > bytes.size()) {
        return false;
    }
    return bytes[at - 2] == bytes[at - 1] && bytes[at - 1] == bytes[at] && bytes[at] == bytes[at + 1];
}

// The same bytes whole, byte by byte, and split once at every point (but
// inside long runs of one byte).
inline std::vector<std::vector<std::string>> EverySplitOf(const std::string& bytes)
{
    std::vector<std::vector<std::string>> splits;
    splits.push_back({bytes});
    std::vector<std::string> single;
    for (char c : bytes) {
        single.emplace_back(1, c);
    }
    splits.push_back(single);
    for (size_t at = 1; at < bytes.size(); ++at) {
        if (InsideRepeatedRun(bytes, at)) {
            continue;
        }
        splits.push_back({bytes.substr(0, at), bytes.substr(at)});
    }
    return splits;
}

// Fails with the first way of splitting the bytes that parses otherwise.
inline void ExpectSameForEverySplit(const std::string& response, const ParseOutcome& whole)
{
    for (bool partCallback : {false, true}) {
        for (const auto& pieces : EverySplitOf(response)) {
            const ParseOutcome outcome = FeedResponse(pieces, partCallback);
            if (!(outcome == whole)) {
                ADD_FAILURE() << "pieces=" << pieces.size() << " first=" << pieces[0].size()
                              << " part=" << partCallback << " got " << outcome << " want " << whole;
                return;
            }
        }
    }
}
