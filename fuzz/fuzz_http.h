// Stands in for the library's HTTP requests in harnesses that drive objects
// which fetch what they read: CreateHttpRequest, defined here, makes
// requests that go nowhere and wait until the harness answers them, oldest
// first, with bytes of the input; the file downloads of fuzz_simple_get.cpp
// wait among them. The objects' own checks of which request answered hold,
// since each answer comes from the request they started.
// The harness's thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CFuzzHttp
{
public:
    // Requests started and not yet answered whole nor silenced.
    static size_t Pending();
    // Answers the oldest waiting request as OnRequestEnd takes it: 0 the
    // whole body, 1 a piece with more to come (it keeps waiting; only a
    // streamed request hears of it at once), or a failure code. false when
    // no request waits.
    static bool AnswerOldest(int result, const std::string& body);
    // Pumps the main thread, then answers the oldest request with the part,
    // its first byte choosing the result (done, piece, no connection,
    // unexpected status). false when no request waits.
    static bool AnswerWithPart(const std::string& part);
    // Answers with each part in turn until the parts or the requests run
    // out, calling `answered` after each answer (before the next beat), and
    // pumps the main thread once more.
    static void AnswerWithParts(const std::vector<std::string>& parts,
                                const std::function<void()>& answered = nullptr);
    // Forgets every request still waiting, as a torn-down peer would, and
    // the addresses asked for and delivered.
    static void Clear();
    // How many requests since the last Clear asked for an address that
    // holds `text`: what an object fetched after reading the input.
    static size_t Asked(const std::string& text);
    // How many of them took a whole answer (not a failure) while their
    // object listened: what it was handed to read.
    static size_t Delivered(const std::string& text);

    // What a request takes an answer with: a result as AnswerOldest's, and
    // the body; false when nobody listens any more.
    using Answer = std::function<bool(int result, const std::string& body)>;
    // For the stand-ins: `request`, for `url`, waits behind the requests
    // already waiting, until an answer other than a piece, or StopWaiting.
    // The answer function holds what it needs alive.
    static void Wait(const void* request, const std::string& url, Answer answer);
    static void StopWaiting(const void* request);
};
