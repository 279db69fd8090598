#include "VuzOrev/picture_store.h"

picture_store::picture::~picture()
{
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
    if (p->m_store == this)
        m_pictures.splice(m_pictures.end(), m_pictures, p->m_at);
    else
        p->m_at = m_pictures.insert(m_pictures.end(), p);
    p->m_store = this;
    p->m_frame = frame;
}

void picture_store::forget(picture* p)
{
    if (p->m_store != this)
        return;
    m_pictures.erase(p->m_at);
    p->m_store = nullptr;
}

bool picture_store::release_oldest(int64_t frame)
{
    if (m_pictures.empty() || m_pictures.front()->m_frame >= frame)
        return false;
    picture* oldest = m_pictures.front();
    forget(oldest);
    oldest->release();
    return true;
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
    // A picture made may wait again, for the frame after.
    std::list<picture*> waiting;
    waiting.swap(m_waiting);
    for (picture* p : waiting)
        p->m_waiting_in = nullptr;
    while (!waiting.empty()) {
        picture* p = waiting.front();
        waiting.pop_front();
        p->make();
    }
}
