// Cuts an FLV byte stream that arrives in pieces of any size into its tags
// and hands each whole tag on, with the time-stamp step since the previous
// tag of its kind. What is incomplete is kept, chained, until the rest
// arrives; the parser counts the pending bytes and keeps the chain's end, so
// every piece costs the same however many wait before it.
//   flv-stream = header *(tag)
//   header     = "FLV" version(1) flags(1) data-offset(4) pad prev-size(4)
//   tag        = type(1) data-size(3) timestamp(3) ts-ext(1) stream-id(3)
//                body(data-size) prev-size(4)      ; prev-size = data-size + 11
// The timestamp extension byte is not read: times are 24-bit.
// One thread; the parser owns the pending bytes, the caller keeps each piece.
#pragma once

#include "base/data_package_ptr.h"
#include "base/types.h"

class CHttpFlvStreamParser
{
public:
    class ISink
    {
    public:
        // body is valid during the call; delta is the step from the previous
        // tag of the same type (8 audio, 9 video), the first one's own time
        // stamp for the first. The sink may Reset the parser.
        virtual void OnFlvTag(BYTE type, CDataPackage& body, DWORD timestamp, DWORD delta) = 0;

    protected:
        ~ISink() = default;
    };

    // A header whose data offset is larger is taken for a broken stream.
    static constexpr DWORD kMaxDataOffset = 64 * 1024;

    CHttpFlvStreamParser() = default;
    CHttpFlvStreamParser(const CHttpFlvStreamParser&) = delete;
    CHttpFlvStreamParser& operator=(const CHttpFlvStreamParser&) = delete;

    // Takes one piece (duplicated, not copied) and hands on every tag it
    // completes. 0, or RV_ERROR_PARSE_FAILED for a stream that is not FLV
    // or is corrupt (the parser is then reset).
    int Push(const CDataPackage& piece, ISink* sink);
    // Forgets pending bytes and time stamps; the next bytes must be a header.
    void Reset();

private:
    enum class Round { kWait, kNext, kError };
    Round ParseHeader();
    Round ParseTag(ISink* sink);
    // The pending chain's new head after count bytes were taken off it.
    void Consumed(DWORD count, CDataPackage* rest);

    CDataPackagePtr m_pending;
    // The last package of m_pending, and its unread length.
    CDataPackage* m_pTail = nullptr;
    DWORD m_dwPending = 0;
    bool m_bWaitHeader = true;
    DWORD m_dwLastAudioTs = 0xFFFFFFFF;
    DWORD m_dwLastVideoTs = 0xFFFFFFFF;
    // A Reset asked for by the sink while a tag is handed on.
    bool m_bInSink = false;
    bool m_bResetAsked = false;
};
