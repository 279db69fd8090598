// The pictures a page holds in memory that it can make again from what it
// keeps (a texture decoded from the picture's coded bytes), in the order
// they were last shown, so that the page's memory account can release the
// least recently shown when it needs room: never one shown in the frame
// being drawn. One per page budget; one thread.
#pragma once

#include <cstdint>
#include <list>

class picture_store
{
public:
    // A picture the store may release. It enters the store when it is
    // shown, and leaves it when it is released or deleted.
    class picture
    {
    public:
        picture() = default;
        virtual ~picture();

        picture(const picture&) = delete;
        picture& operator=(const picture&) = delete;

        // Frees what the picture holds and gives it back to its account
        // (the store has let it go first).
        virtual void release() = 0;

    private:
        friend class picture_store;
        picture_store* m_store = nullptr;
        std::list<picture*>::iterator m_at;
        int64_t m_frame = 0;
    };

    picture_store() = default;
    // Pictures still in the store forget it.
    ~picture_store();

    picture_store(const picture_store&) = delete;
    picture_store& operator=(const picture_store&) = delete;

    // The picture is shown in `frame`: it becomes the most recently shown.
    void shown(picture* p, int64_t frame);
    // The picture leaves the store (nothing if it is not in it).
    void forget(picture* p);
    // Releases the least recently shown picture when it was last shown
    // before `frame`; false when there is none.
    bool release_oldest(int64_t frame);
    bool empty() const { return m_pictures.empty(); }

private:
    // Least recently shown first.
    std::list<picture*> m_pictures;
};
