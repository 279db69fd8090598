// The first reason the page being shown was cut short or refused, kept for
// the host's log: it can be read any number of times, or taken once.
#pragma once

class page_note
{
public:
    // Keeps reason (a string literal) unless one is kept already.
    void note(const char* reason)
    {
        if (m_reason == nullptr)
            m_reason = reason;
    }
    // Null before any reason.
    const char* get() const { return m_reason; }
    // The reason once; null before it and after it was taken.
    const char* take()
    {
        if (m_reason == nullptr || m_taken)
            return nullptr;
        m_taken = true;
        return m_reason;
    }
    // A new page: no reason.
    void clear() { *this = page_note(); }

private:
    const char* m_reason = nullptr;
    bool m_taken = false;
};
