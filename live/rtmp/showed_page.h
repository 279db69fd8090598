// A document page the RTMP player was told to show, queued until the
// play-out reaches it, with the annotations (and animation steps) that
// belong to it. It only refers to its page object, which the player's page
// table owns.
#pragma once

#include <list>
#include <string>

#include "live/rtmp/rtmp_player.h"

class CRtmpPlayer::CAnnoInfo
{
public:
    DWORD m_dwTimeStamp = 0;
    // An annotation, or "animation:" and a step.
    std::string m_strAnno;
};

class CRtmpPlayer::CShowedPage
{
public:
    CShowedPage(DWORD dwTimeStamp, DWORD dwWidth, DWORD dwHeight, CDocPage* pDocPage, std::string strXmlPath)
        : m_dwTimeStamp(dwTimeStamp),
          m_dwHeight(dwHeight),
          m_dwWidth(dwWidth),
          m_pDocPage(pDocPage),
          m_strXmlPath(std::move(strXmlPath))
    {
    }

    void AddAnnotation(DWORD dwTimeStamp, const std::string& text) { m_annos.push_back({dwTimeStamp, text}); }
    bool HasAnnotation() const { return !m_annos.empty(); }
    // The oldest pending annotation is due at now.
    bool AnnotationOnTime(DWORD now) const { return HasAnnotation() && m_annos.front().m_dwTimeStamp <= now; }
    // Hands out and removes the oldest one; with none, time 0.
    void PopAnnotation(std::string& text, DWORD& dwTimeStamp)
    {
        dwTimeStamp = 0;
        if (m_annos.empty())
            return;
        text = std::move(m_annos.front().m_strAnno);
        dwTimeStamp = m_annos.front().m_dwTimeStamp;
        m_annos.pop_front();
    }

    DWORD m_dwTimeStamp;
    DWORD m_dwHeight;
    DWORD m_dwWidth;
    // Due before its data was there: shown once it arrives.
    bool m_bLagging = false;
    CDocPage* m_pDocPage;
    std::string m_strXmlPath;
    std::list<CAnnoInfo> m_annos;
};
