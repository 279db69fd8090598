/*
 * Keeps two lists: held pictures ordered by when they were last shown, and pictures waiting to be
 * made. Each picture stores its own iterator and a back pointer for each list, so moving or
 * removing it needs no search. The back pointers are cleared when either the picture or the store
 * is destroyed.
 */
#include "VuzOrev/picture_store.h"

#include <cstddef>

picture_store::picture::~picture()
{
    // forget also ends a wait in the same store and clears m_waiting_in, so the test below acts
    // only on a wait that remains.
    if (m_store != nullptr)
        m_store->forget(this);
    if (m_waiting_in != nullptr)
        m_waiting_in->stop_waiting(this);
}

picture_store::~picture_store()
{
    for (picture* p : m_pictures)
        p->m_store = nullptr;
    for (picture* p : m_waiting)
        p->m_waiting_in = nullptr;
}

void picture_store::shown(picture* p, int64_t frame)
{
    // Splicing moves the node itself, so m_at stays valid.
    if (p->m_store == this)
        m_pictures.splice(m_pictures.end(), m_pictures, p->m_at);
    else
        p->m_at = m_pictures.insert(m_pictures.end(), p);
    p->m_store = this;
    p->m_frame = frame;
}

void picture_store::spare(picture* p)
{
    if (p->m_store == this)
        m_pictures.splice(m_pictures.begin(), m_pictures, p->m_at);
    else
        p->m_at = m_pictures.insert(m_pictures.begin(), p);
    p->m_store = this;
    // Frame 0 comes before any positive frame, which suits the front of a list ordered by frame;
    // the early stops in releasable and release_oldest rely on that order.
    p->m_frame = 0;
}

void picture_store::forget(picture* p)
{
    if (p->m_waiting_in == this)
        stop_waiting(p);
    if (p->m_store != this)
        return;
    m_pictures.erase(p->m_at);
    p->m_store = nullptr;
}

int64_t picture_store::releasable(int64_t frame) const
{
    int64_t bytes = 0;
    // Least recently shown first: those after the first shown since are too.
    for (const picture* p : m_pictures) {
        // With pictures last shown in frames 0, 3 and 5 and frame = 5, the walk ends at the third.
        // A pinned picture is passed over without ending it.
        if (p->m_frame >= frame)
            break;
        if (may_release(p, frame))
            bytes += p->get_held();
    }
    return bytes;
}

bool picture_store::release_oldest(int64_t frame)
{
    for (picture* p : m_pictures) {
        if (p->m_frame >= frame)
            return false;
        if (may_release(p, frame)) {
            // This erases the node the loop stands on, so the loop must return and not step on.
            forget(p);
            p->release();
            return true;
        }
    }
    return false;
}

void picture_store::wait(picture* p)
{
    if (p->m_waiting_in != nullptr)
        return;
    p->m_waiting_at = m_waiting.insert(m_waiting.end(), p);
    p->m_waiting_in = this;
}

void picture_store::stop_waiting(picture* p)
{
    m_waiting.erase(p->m_waiting_at);
    p->m_waiting_in = nullptr;
}

void picture_store::make_waiting()
{
    // Those that wait again, for the frame after, come behind the others;
    // one released meanwhile waits no more.
    for (std::size_t left = m_waiting.size(); left > 0 && !m_waiting.empty(); --left) {
        picture* p = m_waiting.front();
        // Leaving the queue first lets make() call wait() again, which returns at once while
        // m_waiting_in is set.
        stop_waiting(p);
        p->make();
    }
}
