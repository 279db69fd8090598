// Content events: what is on screen now, as one dump event of the
// current segment's event index.
#include <cstdio>

#include "base/log_wrapper.h"
#include "recorder/std_flv_recorder.h"

void CSTDFLVRecorder::SaveRecordEvent(BOOL bForce)
{
    RV_ASSERT_RETURN_VOID(m_xml_writer);
    std::string text = "<content";
    const size_t bare = text.size();
    char part[256];
    if (m_dwCurrentDocID != OS_NONE && m_dwCurrentPageID != OS_NONE) {
        snprintf(part, sizeof(part), " document=\"%u\" page=\"%u\" speedup=\"%s\" step=\"%u\"", m_dwCurrentDocID,
                 m_dwCurrentPageID, m_wStep != 0 ? "true" : "false", m_wStep);
        text += part;
    }
    if (m_bGotKey) {
        if (m_bASStarted) {
            snprintf(part, sizeof(part), " videotype=\"as\" width=\"%u\" height=\"%u\"", m_dwASWidth, m_dwASHeight);
        } else {
            snprintf(part, sizeof(part), " videotype=\"video\" width=\"%u\" height=\"%u\"", m_wVideoWidth,
                     m_wVideoHeight);
        }
        text += part;
    } else if (m_bShowPhoto) {
        if (m_photos.empty()) {
            RV_ASSERT_FAILED("m_photos.size() > 0");
        } else {
            const CPhotoData& photo = m_photos.back()->m_photo;
            text += " videotype=\"photo\" width=\"" + std::to_string(photo.m_wWidth) + "\" height=\"" +
                    std::to_string(photo.m_wHeight) + "\" photofile=\"" + photo.m_strInfo + "\"";
        }
    }
    if (m_dwLayout != OS_NONE) {
        text += " layout=\"" + std::to_string(m_dwLayout) + "\"";
    }
    if (text.size() > bare) {
        m_xml_writer->AddEvent(m_dwLastTime, text + "/>", FALSE);
    } else if (bForce) {
        // Nothing to show: the segment still opens with a state.
        m_xml_writer->AddEvent(0, text + " videotype=\"none\" />", FALSE);
    }
    m_dwVideoChangeTime = OS_NONE;
}
