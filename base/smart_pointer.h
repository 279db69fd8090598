// Intrusive smart pointer over AddReference/ReleaseReference. It owns one
// reference while not null. Not synchronised itself.
#pragma once

#include "base/log_wrapper.h"

template <class T>
class CSmartPointer
{
public:
    CSmartPointer(T* p = nullptr) : m_rawPtr(p)
    {
        if (m_rawPtr != nullptr) {
            m_rawPtr->AddReference();
        }
    }
    CSmartPointer(const CSmartPointer& other) : CSmartPointer(other.m_rawPtr) {}
    ~CSmartPointer()
    {
        if (m_rawPtr != nullptr) {
            m_rawPtr->ReleaseReference();
        }
    }

    CSmartPointer& operator=(T* p)
    {
        if (p == m_rawPtr) {
            return *this;
        }
        if (p != nullptr) {
            p->AddReference();
        }
        T* old = m_rawPtr;
        m_rawPtr = p;
        if (old != nullptr) {
            old->ReleaseReference();
        }
        return *this;
    }
    CSmartPointer& operator=(const CSmartPointer& other) { return *this = other.m_rawPtr; }

    T* operator->() const
    {
        RV_ASSERT(m_rawPtr);
        return m_rawPtr;
    }
    operator void*() const { return m_rawPtr; }
    T* Get() const { return m_rawPtr; }
    T* ParaIn() const { return m_rawPtr; }

    // For a creation function's T*& out-parameter: the stored object's
    // reference, taken by that function, is adopted as ours.
    T*& ParaOut()
    {
        if (m_rawPtr != nullptr) {
            T* old = m_rawPtr;
            m_rawPtr = nullptr;
            old->ReleaseReference();
        }
        return m_rawPtr;
    }
    T*& ParaInOut() { return m_rawPtr; }

private:
    T* m_rawPtr;
};
