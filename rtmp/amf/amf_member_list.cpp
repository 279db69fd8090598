/*
 * Keeps, writes and reads the members shared by AMF objects and ECMA arrays. Decode reads members
 * through DecodeMember, whose values may be containers that enter Decode again; a counter per
 * thread limits how deep this goes. The list owns its members, so pointers obtained from it end
 * with it.
 */
#include "rtmp/amf/amf_member_list.h"

#include <cstring>

#include "base/log_wrapper.h"
#include "media/flash_stream.h"

namespace {

const BYTE kObjectEnd[3] = {0x00, 0x00, AMF_OBJECT_END};

// Counts the containers being decoded on this thread. Decode's signature
// is the interface of every value, so the depth travels beside it.
class CAmfNestingScope
{
public:
    // Counting in the constructor and destructor keeps the depth right on every return path of
    // Decode.
    CAmfNestingScope() { ++s_depth; }
    ~CAmfNestingScope() { --s_depth; }
    CAmfNestingScope(const CAmfNestingScope&) = delete;
    CAmfNestingScope& operator=(const CAmfNestingScope&) = delete;

    // The scope has already counted itself, so 32 nested containers are read and the 33rd is
    // refused.
    bool TooDeep() const { return s_depth > CAmfMemberList::kMaxNesting; }

private:
    static thread_local unsigned int s_depth;
};

thread_local unsigned int CAmfNestingScope::s_depth = 0;

} // namespace

CAmfMemberList::~CAmfMemberList()
{
    for (CAmfSimpleKeyValue* member : m_members) {
        delete member;
    }
}

CAmfType* CAmfMemberList::Find(const std::string& name) const
{
    for (const CAmfSimpleKeyValue* member : m_members) {
        if (member->GetName() == name) {
            return member->GetValue();
        }
    }
    return nullptr;
}

DWORD CAmfMemberList::GetEncodeLen() const
{
    // An empty list still takes the 3 bytes of the end marker.
    DWORD length = sizeof(kObjectEnd);
    for (const CAmfSimpleKeyValue* member : m_members) {
        length += member->GetEncodeLen();
    }
    return length;
}

int CAmfMemberList::Encode(CFlashStream& stream, int rv)
{
    for (CAmfSimpleKeyValue* member : m_members) {
        rv = member->Encode(stream);
    }
    if (RV_SUCCEEDED(rv)) {
        rv = stream.PutData(kObjectEnd, sizeof(kObjectEnd));
    }
    return rv;
}

int CAmfMemberList::DecodeMember(CFlashStream& stream)
{
    CAmfSimpleKeyValue* member = new CAmfSimpleKeyValue(0);
    const int rv = member->Decode(stream);
    if (RV_FAILED(rv)) {
        delete member;
        return rv;
    }
    // Added only after a full read, so the list never holds a half-read member.
    m_members.push_back(member);
    return rv;
}

int CAmfMemberList::Decode(CFlashStream& stream, DWORD counted, int rv)
{
    CAmfNestingScope nesting;
    if (nesting.TooDeep()) {
        // Nothing behind this point can be trusted: skip it all, so that every
        // enclosing reader ends with this failure instead of reading on.
        RV_LOG_WARN("CAmfMemberList::Decode, nested deeper than " << kMaxNesting);
        stream.Forward(CAmfType::BytesLeft(stream), TRUE);
        return RV_ERROR_NOT_IMPLEMENTED;
    }
    for (DWORD i = 0; i < counted; ++i) {
        rv = DecodeMember(stream);
        if (RV_FAILED(rv)) {
            break;
        }
    }
    while (!stream.Eof(TRUE)) {
        BYTE end[sizeof(kObjectEnd)] = {};
        // Peek leaves the bytes in the stream, because they may be the start of another member,
        // which DecodeMember must read from its first byte.
        rv = stream.Peek(end, sizeof(end));
        if (RV_FAILED(rv)) {
            return rv;
        }
        if (memcmp(end, kObjectEnd, sizeof(end)) == 0) {
            // Now the marker is consumed, so an enclosing container goes on right behind it.
            return stream.GetData(end, sizeof(end));
        }
        rv = DecodeMember(stream);
        if (RV_FAILED(rv)) {
            return rv;
        }
    }
    return rv;
}
