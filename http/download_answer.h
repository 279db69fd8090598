// How one download takes the answers to its requests for the bytes after
// those it holds, so that the bytes it keeps are the server's, in order and
// whole: the resource's length is what the download's first answer
// announced (a 200's Content-Length, a 206's or a 416's Content-Range
// total), a 206 goes where its Content-Range places it, a 200 from byte 0,
// and an answer that cannot be placed among the bytes held, or that
// describes another length, starts the file again from byte 0.
// One per download, on its downloader's thread.
#pragma once

#include <algorithm>
#include <string>

#include "base/types.h"

class IHttpClient;

class CDownloadAnswer
{
public:
    static constexpr DWORD kUnknownLength = 0xFFFFFFFF;

    // What a 200, 206 or 416 makes of the bytes held.
    enum class Take {
        // The body goes at Offset(): the bytes held from there on go.
        kWrite,
        // The bytes held are the resource whole (a 416 that says so).
        kWhole,
        // The answer cannot be placed after the bytes held, or is not the
        // resource announced: every byte goes and the file starts again.
        kRestart,
    };

    // "bytes=N-" asking for the bytes from offset on; empty (no Range) at 0.
    static std::string RangeFrom(DWORD offset);
    // The answer carries "Accept-Ranges".
    static BOOL AcceptsRanges(IHttpClient& client);

    // A new download over the `held` bytes: nothing announced, nothing
    // answered.
    void Begin(DWORD held)
    {
        *this = CDownloadAnswer();
        m_mostHeld = held;
    }
    // Reads the head of a 200, 206 or 416 to the request for the bytes
    // after the `held` ones.
    Take Place(IHttpClient& client, int status, DWORD held);

    // Where the last written answer's body goes, and how long it says it is
    // (kUnknownLength: it runs until its connection closes).
    DWORD Offset() const { return m_offset; }
    DWORD BodyLength() const { return m_bodyLength; }
    // An answer of this download was written or found the bytes whole.
    bool Answered() const { return m_answered; }
    bool Announced() const { return m_length != kUnknownLength; }
    DWORD Length() const { return m_length; }
    // The held bytes are the resource announced, whole.
    bool Whole(DWORD held) const { return Announced() && held == m_length; }
    // The held bytes went past the resource announced: they are not its.
    bool Overrun(DWORD held) const { return Announced() && held > m_length; }
    // The download holds more bytes than it ever held: the server is giving
    // the file (a try that did not fail).
    bool Progressed(DWORD held)
    {
        const bool more = held > m_mostHeld;
        m_mostHeld = std::max(m_mostHeld, held);
        return more;
    }

private:
    Take PlaceWhole(const std::string& contentLength);
    Take PlacePart(const std::string& contentRange, const std::string& contentLength, DWORD held);
    Take PlaceUnsatisfied(const std::string& contentRange, DWORD held);

    DWORD m_length = kUnknownLength;
    DWORD m_offset = 0;
    DWORD m_bodyLength = kUnknownLength;
    bool m_answered = false;
    DWORD m_mostHeld = 0;
};
