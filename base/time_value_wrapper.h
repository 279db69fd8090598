// A point in time or a duration, seconds and microseconds, read from the
// monotonic clock. A plain value type; every computed value is normalised
// (microseconds within +-999999 and of the seconds' sign).
#pragma once

#include <cstdint>

class CTimeValueWrapper
{
public:
    constexpr CTimeValueWrapper() = default;
    constexpr explicit CTimeValueWrapper(long sec) : m_sec(sec) {}
    constexpr CTimeValueWrapper(long sec, int usec) { Set(sec, usec); }
    explicit CTimeValueWrapper(double seconds) { Set(seconds); }

    constexpr void Set(long sec, int usec)
    {
        m_sec = sec;
        m_usec = usec;
        Normalize();
    }
    void Set(double seconds);
    // Truncating division: both fields carry msec's sign.
    void SetByTotalMsec(int msec)
    {
        m_sec = msec / 1000;
        m_usec = (msec % 1000) * 1000;
    }
    // Works in two steps: whole seconds are first carried out of the microseconds, then a sign
    // mismatch is removed. It is constexpr because s_max is built through Set at compile time.
    constexpr void Normalize()
    {
        constexpr int32_t kOneSecond = 1000000;
        // 1 s 2500000 us becomes 3 s 500000 us. The negative branch negates first and mirrors
        // this, so 0 s -2500000 us becomes -2 s -500000 us.
        if (m_usec >= kOneSecond) {
            m_sec += m_usec / kOneSecond;
            m_usec %= kOneSecond;
        } else if (m_usec <= -kOneSecond) {
            m_sec -= -m_usec / kOneSecond;
            m_usec = -(-m_usec % kOneSecond);
        }
        // The microseconds are below one second in size by now, so a single borrow is enough: 2 s
        // -300000 us becomes 1 s 700000 us. With zero seconds nothing changes, and the
        // microseconds alone carry the sign.
        if (m_sec > 0 && m_usec < 0) {
            --m_sec;
            m_usec += kOneSecond;
        } else if (m_sec < 0 && m_usec > 0) {
            ++m_sec;
            m_usec -= kOneSecond;
        }
    }

    long GetSec() const { return static_cast<long>(m_sec); }
    int GetUsec() const { return m_usec; }
    // Fractions of a millisecond are dropped toward zero: 1 s 999999 us gives 1999.
    int64_t GetTotalInMsec() const { return m_sec * 1000 + m_usec / 1000; }

    static CTimeValueWrapper GetTimeOfDay();

    CTimeValueWrapper& operator+=(const CTimeValueWrapper& other)
    {
        m_sec += other.m_sec;
        m_usec += other.m_usec;
        Normalize();
        return *this;
    }
    // The fields are subtracted separately and may end up with different signs until Normalize
    // runs: 5 s 200000 us less 3 s 700000 us is first 2 s -500000 us, then 1 s 500000 us.
    CTimeValueWrapper& operator-=(const CTimeValueWrapper& other)
    {
        m_sec -= other.m_sec;
        m_usec -= other.m_usec;
        Normalize();
        return *this;
    }

    static const CTimeValueWrapper s_zero;
    // "Never": later than every clock reading.
    static const CTimeValueWrapper s_max;

private:
    int64_t m_sec = 0;
    int32_t m_usec = 0;
};

inline CTimeValueWrapper operator+(const CTimeValueWrapper& a, const CTimeValueWrapper& b)
{
    CTimeValueWrapper sum = a;
    sum += b;
    return sum;
}

inline CTimeValueWrapper operator-(const CTimeValueWrapper& a, const CTimeValueWrapper& b)
{
    CTimeValueWrapper difference = a;
    difference -= b;
    return difference;
}

// Comparing the seconds first relies on normalised operands; an unnormalised 1 s 1500000 us would
// rank below 2 s although it is longer.
inline bool operator>(const CTimeValueWrapper& a, const CTimeValueWrapper& b)
{
    return a.GetSec() > b.GetSec() || (a.GetSec() == b.GetSec() && a.GetUsec() > b.GetUsec());
}

inline bool operator>=(const CTimeValueWrapper& a, const CTimeValueWrapper& b)
{
    return a.GetSec() > b.GetSec() || (a.GetSec() == b.GetSec() && a.GetUsec() >= b.GetUsec());
}

inline bool operator<=(const CTimeValueWrapper& a, const CTimeValueWrapper& b)
{
    return b >= a;
}

// Field equality is enough because a normalised duration has just one representation.
inline bool operator==(const CTimeValueWrapper& a, const CTimeValueWrapper& b)
{
    return a.GetSec() == b.GetSec() && a.GetUsec() == b.GetUsec();
}

inline bool operator!=(const CTimeValueWrapper& a, const CTimeValueWrapper& b)
{
    return !(a == b);
}
