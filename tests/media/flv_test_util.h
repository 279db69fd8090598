// Small helpers shared by the media suites: byte strings, FLV files made by
// hand, and the tags a reader yields.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "base/data_package.h"
#include "media/flash_stream.h"
#include "tests/support/bytes.h"
#include "tests/support/log_capture.h"

class CFlvReader;

// The assertion lines one source file wrote for the expression (any, when
// it is empty): other threads may log assertions of their own meanwhile.
inline size_t CountAssertions(const LogCapture& capture, const std::string& file, const std::string& expression)
{
    const std::string text = expression.empty() ? "Assert failed: " : "Assert failed: " + expression + "]";
    size_t count = 0;
    for (const std::string& line : capture.Matching(text)) {
        count += line.find("/" + file + ":") != std::string::npos ? 1 : 0;
    }
    return count;
}

// A package over a copy of the bytes, ready to be read.
class CInputPackage
{
public:
    explicit CInputPackage(const std::string& bytes)
        : m_text(bytes),
          m_package(static_cast<DWORD>(m_text.size()), m_text.data(), CDataPackage::DONT_DELETE,
                    static_cast<DWORD>(m_text.size()))
    {
    }
    CDataPackage& Get() { return m_package; }

private:
    std::string m_text;
    CDataPackage m_package;
};

// Encodes with an exact-size stream and returns the bytes.
template <class T>
std::string EncodeToBytes(T& value, UI32 len)
{
    CFlashStream stream(len);
    value.Encode(stream);
    return stream.GetBuf()->FlattenPackage();
}

// One FLV tag as bytes: header, body and previous tag size.
std::string FlvTagBytes(int type, UI32 timeStamp, const std::string& body, UI32 streamId = 0);
// The 13-byte header of an audio and video file followed by the tags.
std::string FlvFileBytes(const std::vector<std::string>& tags);

// What a reader handed out for one tag.
struct TagRecord
{
    int type;
    UI32 time;
    std::string body;
    bool operator==(const TagRecord& other) const
    {
        return type == other.type && time == other.time && body == other.body;
    }
};

// Reads tags until the reader reports the end (10015), an undecodable header
// (10018) or, for a growing file, no whole tag (0 without a tag); 10001
// results in between are passed over. *lastRv gets the result that ended
// the walk. Fails the test after maxCalls calls, which would mean a loop.
std::vector<TagRecord> ReadTags(CFlvReader& reader, int* lastRv = nullptr, int maxCalls = 1000000);
