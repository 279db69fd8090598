// The ordered members of an AMF object or ECMA array, owned, with the end
// marker that closes them:
//   members = *(object-property) 0x00 0x00 0x09
// Decoding nests (a member's value may be an object again) and is cut off at
// kMaxNesting levels on each thread, so hostile input cannot exhaust the
// stack; the rest of such a stream is skipped and the whole read fails.
#pragma once

#include <string>
#include <vector>

#include "rtmp/amf/amf_simple_key_value.h"

typedef std::vector<CAmfSimpleKeyValue*> AmfKeyValueList;

class CAmfMemberList
{
public:
    static constexpr unsigned int kMaxNesting = 32;

    CAmfMemberList() = default;
    ~CAmfMemberList();

    CAmfMemberList(const CAmfMemberList&) = delete;
    CAmfMemberList& operator=(const CAmfMemberList&) = delete;

    // Takes the member over.
    void Append(CAmfSimpleKeyValue* member) { m_members.push_back(member); }
    // The value of the first member so named (exact match), or null.
    CAmfType* Find(const std::string& name) const;
    const AmfKeyValueList& Get() const { return m_members; }

    // Every member, then the end marker; 3 for the marker.
    DWORD GetEncodeLen() const;
    // Writes the members; the end marker follows when the last write (rv,
    // the result of what the caller wrote, when there are no members)
    // succeeded. Returns the last result.
    int Encode(CFlashStream& stream, int rv);
    // Reads up to `counted` members, stopping at the first failure, then
    // further members until the end marker (consumed; 0), the end of the
    // stream (the last result, starting from rv) or a failure (that failure).
    // A member that fails is dropped; the ones before it stay.
    int Decode(CFlashStream& stream, DWORD counted, int rv);

private:
    int DecodeMember(CFlashStream& stream);

    AmfKeyValueList m_members;
};
