// An interned HTTP header or method name: one pointer to a text owned by the
// name table (CHttpAtomList). Names are compared by that pointer, never by
// text, so atoms come only from the table: its static members or
// ResolveAtom. Copies are cheap and may cross threads; the texts never change.
#pragma once

#include <strings.h>

class CHttpAtom
{
public:
    // The empty atom: no name.
    constexpr CHttpAtom() = default;

    const char* get() const { return m_text; }
    operator const char*() const { return m_text; }
    bool operator==(const CHttpAtom& other) const { return m_text == other.m_text; }
    bool operator!=(const CHttpAtom& other) const { return m_text != other.m_text; }
    // The table's order: by text, case ignored. Not for empty atoms.
    bool operator<(const CHttpAtom& other) const { return strcasecmp(m_text, other.m_text) < 0; }

private:
    friend class CHttpAtomList;
    explicit constexpr CHttpAtom(const char* text) : m_text(text) {}

    const char* m_text = nullptr;
};
