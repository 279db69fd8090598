#include "VuzOrev/picture_store.h"

picture_store::picture::~picture()
{
    if (m_store != nullptr)
        m_store->forget(this);
}

picture_store::~picture_store()
{
    for (picture* p : m_pictures)
        p->m_store = nullptr;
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
