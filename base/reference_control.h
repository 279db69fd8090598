// Intrusive reference counting: the count lives in the object.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/log_wrapper.h"
#include "base/mutex_wrapper.h"

// Objects behind abstract interfaces are counted through this.
class IReferenceControl
{
public:
    virtual uint32_t AddReference() = 0;
    virtual uint32_t ReleaseReference() = 0;
    virtual ~IReferenceControl() = default;
};

// A counter whose changes are single atomic read-modify-writes: no change
// is lost and exactly one caller sees a decrement reach 0, without a lock.
// LockType says which threads count (CMutexWrapper: any, CSingleThreadMutexWrapper:
// one); a mutex round trip on every smart-pointer copy would buy nothing more.
template <class LockType>
class CAtomicOperationT
{
public:
    explicit CAtomicOperationT(int value) : m_value(value) {}

    int GetValue() const { return m_value.load(std::memory_order_acquire); }
    int operator++() { return m_value.fetch_add(1, std::memory_order_relaxed) + 1; }
    // Acquire and release, so that the thread that ends the object sees
    // every write made before the other releases.
    int operator--() { return m_value.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    CAtomicOperationT& operator=(int value)
    {
        m_value.store(value, std::memory_order_release);
        return *this;
    }
    // Adds one unless the value is 0; true when it added.
    bool IncrementUnlessZero()
    {
        int value = m_value.load(std::memory_order_relaxed);
        while (value != 0) {
            if (m_value.compare_exchange_weak(value, value + 1, std::memory_order_acquire,
                                              std::memory_order_relaxed)) {
                return true;
            }
        }
        return false;
    }
    bool operator==(int value) const { return GetValue() == value; }
    bool operator!=(int value) const { return GetValue() != value; }
    bool operator>=(int value) const { return GetValue() >= value; }

private:
    std::atomic<int> m_value;
};

// The counting base: deletes the object (by default) when the count falls
// to zero, on the releasing thread, inside ReleaseReference.
template <class LockType>
class CReferenceControlT
{
public:
    CReferenceControlT() = default;
    virtual ~CReferenceControlT() = default;
    CReferenceControlT(const CReferenceControlT&) = delete;
    CReferenceControlT& operator=(const CReferenceControlT&) = delete;

    uint32_t AddReference() { return static_cast<uint32_t>(++m_count); }
    uint32_t ReleaseReference()
    {
        if (m_count == 0) {
            RV_LOG_WARN_THIS("ReleaseReference,wrong value=" << m_count.GetValue());
            return 0;
        }
        const int count = --m_count;
        if (count == 0) {
            OnReferenceDestory();
        }
        return static_cast<uint32_t>(count);
    }
    // Takes a reference only while another one is held: a thread that may
    // race the last release never revives an object whose end has begun.
    bool TryAddReference() { return m_count.IncrementUnlessZero(); }
    uint32_t GetReference() const { return static_cast<uint32_t>(m_count.GetValue()); }

protected:
    virtual void OnReferenceDestory() { delete this; }

private:
    CAtomicOperationT<LockType> m_count{0};
};
