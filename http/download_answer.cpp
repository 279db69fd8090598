/*
 * Decides where the body of a download's answer belongs among the bytes already held. Place
 * fetches the two length headers and picks a check by status: 416, 206, or a whole body for the
 * rest. Each check compares the answer with the length announced earlier, if there is one. The
 * header readers are strict, so a range that is missing or malformed ends in a restart rather than
 * a guess.
 */
#include "http/download_answer.h"

#include <cstdlib>

#include "base/log_wrapper.h"
#include "http/http_client.h"

namespace {

const std::string kBytesUnit = "bytes ";

// A count of bytes as a header writes it: digits only, below the length
// that stands for none (files of 4 GiB or more are not taken).
bool ReadCount(const std::string& text, DWORD& count)
{
    // Ten digits are enough for 4294967295 and far too few to overflow strtoull. The largest count
    // taken is 4294967294. On false `count` is untouched, which PlaceWhole relies on.
    constexpr size_t kMaxDigits = 10;
    if (text.empty() || text.size() > kMaxDigits || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    if (value >= CDownloadAnswer::kUnknownLength) {
        return false;
    }
    count = static_cast<DWORD>(value);
    return true;
}

// "bytes FIRST-LAST/TOTAL" naming bytes of the resource.
bool ReadSpan(const std::string& range, DWORD& first, DWORD& last, DWORD& total)
{
    if (range.compare(0, kBytesUnit.size(), kBytesUnit) != 0) {
        return false;
    }
    const size_t dash = range.find('-', kBytesUnit.size());
    const size_t slash = range.find('/', kBytesUnit.size());
    if (dash == std::string::npos || slash == std::string::npos || dash > slash) {
        return false;
    }
    // "bytes 200-499/500" gives 200, 499 and 500. The last position is inclusive, so it must be
    // below the total. A total of "*" is not digits and is refused.
    return ReadCount(range.substr(kBytesUnit.size(), dash - kBytesUnit.size()), first) &&
           ReadCount(range.substr(dash + 1, slash - dash - 1), last) && ReadCount(range.substr(slash + 1), total) &&
           first <= last && last < total;
}

// "bytes */TOTAL", the length of a resource whose range was not satisfied.
bool ReadUnsatisfied(const std::string& range, DWORD& total)
{
    const std::string prefix = kBytesUnit + "*/";
    return range.compare(0, prefix.size(), prefix) == 0 && ReadCount(range.substr(prefix.size()), total);
}

}  // namespace

std::string CDownloadAnswer::RangeFrom(DWORD offset)
{
    // An offset of 500 gives "bytes=500-".
    return offset == 0 ? std::string() : "bytes=" + std::to_string(offset) + "-";
}

BOOL CDownloadAnswer::AcceptsRanges(IHttpClient& client)
{
    std::string value;
    if (RV_FAILED(client.GetResponseHeader("Accept-Ranges", value))) {
        return FALSE;
    }
    if (value != "bytes") {
        RV_ASSERT_FAILED("strValue == \"bytes\"");
    }
    return TRUE;
}

CDownloadAnswer::Take CDownloadAnswer::Place(IHttpClient& client, int status, DWORD held)
{
    std::string contentRange;
    client.GetResponseHeader("Content-Range", contentRange);
    if (status == 416) {
        return PlaceUnsatisfied(contentRange, held);
    }
    std::string contentLength;
    if (RV_FAILED(client.GetResponseHeader("Content-Length", contentLength))) {
        RV_ASSERT_FAILED("RV_SUCCEEDED(rv)");
    }
    const Take take = status == 206 ? PlacePart(contentRange, contentLength, held) : PlaceWhole(contentLength);
    // Once set it stays set, even if a later answer asks for a restart.
    m_answered = m_answered || take == Take::kWrite;
    return take;
}

CDownloadAnswer::Take CDownloadAnswer::PlaceWhole(const std::string& contentLength)
{
    // Without a length the body runs until the close, and is checked then.
    DWORD length = kUnknownLength;
    // Lengths are compared when both are known: 600 after an announced 500 means another resource.
    if (ReadCount(contentLength, length) && Announced() && length != m_length) {
        return Take::kRestart;
    }
    // A body without a length leaves the earlier announcement in place.
    if (length != kUnknownLength) {
        m_length = length;
    }
    m_offset = 0;
    m_bodyLength = length;
    return Take::kWrite;
}

CDownloadAnswer::Take CDownloadAnswer::PlacePart(const std::string& contentRange, const std::string& contentLength,
                                                 DWORD held)
{
    DWORD first = 0;
    DWORD last = 0;
    DWORD total = 0;
    // A part starting past the held bytes would leave a gap. One starting earlier is fine: with
    // 300 held, a part from 200 is written from 200.
    if (!ReadSpan(contentRange, first, last, total) || (Announced() && total != m_length) || first > held) {
        return Take::kRestart;
    }
    // Both ends count: 200 to 499 is 300 bytes.
    const DWORD bodyLength = last - first + 1;
    DWORD length = 0;
    if (ReadCount(contentLength, length) && length != bodyLength) {
        return Take::kRestart;
    }
    // Stored after the last check, so a refused part changes nothing.
    m_length = total;
    m_offset = first;
    m_bodyLength = bodyLength;
    return Take::kWrite;
}

CDownloadAnswer::Take CDownloadAnswer::PlaceUnsatisfied(const std::string& contentRange, DWORD held)
{
    DWORD total = 0;
    if (!ReadUnsatisfied(contentRange, total)) {
        return Take::kRestart;
    }
    // A download resuming an earlier one's file learns the length here.
    if (!Announced()) {
        m_length = total;
    }
    if (total != m_length || held != m_length) {
        return Take::kRestart;
    }
    m_answered = true;
    return Take::kWhole;
}
