/*
 * Interns names in a set ordered by text without regard to case, so each name keeps one text
 * address and can later be compared by pointer. The constructor inserts the static atoms; a lookup
 * trims the name, searches the set and, if allowed, stores a copy of the text for a new atom.
 */
#include "http/http_atom_list.h"

#include <cstring>

#include "base/log_wrapper.h"
#include "base/trim_string.h"

// Constant-initialised: usable from any static initialiser.
#define HTTP_ATOM_DEFINE(member, text) const CHttpAtom CHttpAtomList::member{text};
HTTP_ATOM_TABLE(HTTP_ATOM_DEFINE)
#undef HTTP_ATOM_DEFINE

CHttpAtomList* CHttpAtomList::Instance()
{
    return CSingletonT<CHttpAtomList>::Instance();
}

CHttpAtomList::CHttpAtomList()
{
    CreateAtomTable_l();
}

void CHttpAtomList::CreateAtomTable()
{
    CLockObjT<CMutexWrapper> lock(m_lock);
    CreateAtomTable_l();
}

void CHttpAtomList::CreateAtomTable_l()
{
    if (m_tableBuilt) {
        return;
    }
#define HTTP_ATOM_INSERT(member, text) m_atoms.insert(member);
    HTTP_ATOM_TABLE(HTTP_ATOM_INSERT)
#undef HTTP_ATOM_INSERT
    m_tableBuilt = true;
}

CHttpAtom CHttpAtomList::ResolveAtom(const std::string& name, BOOL create)
{
    std::string strValue(name);
    TrimString(CIsSpace(), strValue);
    RV_ASSERT_RETURN(!strValue.empty(), CHttpAtom());

    CLockObjT<CMutexWrapper> lock(m_lock);
    // This probe points into the local strValue, so it serves the search only; inserting it would
    // leave a dangling text.
    const auto found = m_atoms.find(CHttpAtom(strValue.c_str()));
    if (found != m_atoms.end()) {
        // The stored spelling wins: " content-length" yields the Content_Length atom.
        return *found;
    }
    if (!create) {
        return CHttpAtom();
    }
    // The terminator counts too: a 10-character name costs 11 bytes, so 5957 such names fit into
    // 65536.
    if (m_addedBytes + strValue.size() + 1 > kMaxAddedNameBytes) {
        // Once: a server sending new names would flood the log too.
        if (!m_warnedFull) {
            RV_LOG_WARN_THIS("name table full, unknown names are dropped");
            m_warnedFull = true;
        }
        return CHttpAtom();
    }
    m_addedBytes += strValue.size() + 1;
    std::unique_ptr<char[]> text(new char[strValue.size() + 1]);
    std::memcpy(text.get(), strValue.c_str(), strValue.size() + 1);
    const CHttpAtom atom(text.get());
    // Moving the pointer leaves the characters where they are, so atom stays valid even when the
    // vector grows.
    m_ownedTexts.push_back(std::move(text));
    m_atoms.insert(atom);
    return atom;
}
