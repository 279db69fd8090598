// The pictures a page holds in memory that it can make again from what it
// keeps (a texture decoded from the picture's coded bytes), in the order
// they were last shown, so that the page's memory account can release the
// least recently shown when it needs room: never one shown in the frame
// being drawn, nor one whose making is under way. And the pictures a frame
// had no room left to make, which the next frame makes first. One per page
// budget; one thread.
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
        // Makes what the picture shows (it waited for a frame).
        virtual void make() = 0;
        // What releasing it gives back to its account.
        virtual int64_t get_held() const = 0;

    private:
        friend class picture_store;
        picture_store* m_store = nullptr;
        std::list<picture*>::iterator m_at;
        int64_t m_frame = 0;
        // The store it waits in, and where.
        picture_store* m_waiting_in = nullptr;
        std::list<picture*>::iterator m_waiting_at;
        bool m_pinned = false;
    };

    // While it lives the store does not release the picture: its making is
    // under way and uses what it holds.
    class pin
    {
    public:
        explicit pin(picture* p) : m_picture(p) { p->m_pinned = true; }
        ~pin() { m_picture->m_pinned = false; }

        pin(const pin&) = delete;
        pin& operator=(const pin&) = delete;

    private:
        picture* m_picture;
    };

    picture_store() = default;
    // Pictures still in the store forget it.
    ~picture_store();

    picture_store(const picture_store&) = delete;
    picture_store& operator=(const picture_store&) = delete;

    // The picture is shown in `frame`: it becomes the most recently shown.
    void shown(picture* p, int64_t frame);
    // The picture holds only what the next picture made may take over (the
    // texture of one that failed): it is the first released.
    void spare(picture* p);
    // The picture leaves the store and stops waiting (nothing if it is in
    // neither).
    void forget(picture* p);
    // What releasing the pictures last shown before `frame` would give back.
    int64_t releasable(int64_t frame) const;
    // Releases the least recently shown picture that was last shown before
    // `frame`; false when there is none.
    bool release_oldest(int64_t frame);
    bool empty() const { return m_pictures.empty(); }
    // The picture waits for the next frame (nothing if it already does).
    void wait(picture* p);
    // Makes the pictures waiting, in the order they came, each once.
    void make_waiting();
    bool has_waiting() const { return !m_waiting.empty(); }

private:
    // Least recently shown first.
    std::list<picture*> m_pictures;
    std::list<picture*> m_waiting;

    void stop_waiting(picture* p);
    // Whether the store may release the picture in a frame that began at
    // `frame`.
    static bool may_release(const picture* p, int64_t frame) { return p->m_frame < frame && !p->m_pinned; }
};
