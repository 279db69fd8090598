// Owns one platform handle and the function that releases it (none for
// handles the platform frees itself). Creating calls take the address of
// the slot; the holder releases what it holds when it is reset or dies.
#pragma once

#include <functional>

template <class T>
class ObjectHolder
{
public:
    using ReleaseFunction = std::function<void(T*)>;

    explicit ObjectHolder(ReleaseFunction release = nullptr) : m_release(std::move(release)) {}
    ~ObjectHolder() { Release(); }
    ObjectHolder(const ObjectHolder&) = delete;
    ObjectHolder& operator=(const ObjectHolder&) = delete;

    T*& Get() { return m_object; }
    T* operator*() const { return m_object; }

    void Release()
    {
        if (m_object != nullptr && m_release) {
            m_release(m_object);
        }
        m_object = nullptr;
    }

private:
    T* m_object = nullptr;
    ReleaseFunction m_release;
};
