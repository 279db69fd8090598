// The recorded-session player's controls (pause, resume, stop) and the
// reader's callbacks that open and end a playback.
#include "base/log_wrapper.h"
#include "media/codec/uni_audio_decoder.h"
#include "media/codec/uni_video_decoder.h"
#include "playback/dflv_reader_imp.h"
#include "playback/offline_play.h"

int COfflinePlay::Pause()
{
    RV_ASSERT_RETURN(m_flv_reader, RV_ERROR_FAILURE);
    // The event goes out before the reader is asked, so a pause that the reader refuses is
    // reported too. Pausing shares its event name with Stop.
    ReportDataTracking(m_strReportUrl, "onStop", m_strConfId, m_llUserId, 0);
    return m_flv_reader->Pause(TRUE);
}

int COfflinePlay::Resume()
{
    RV_ASSERT_RETURN(m_flv_reader, RV_ERROR_FAILURE);
    ReportDataTracking(m_strReportUrl, "onPlay", m_strConfId, m_llUserId, 0);
    return m_flv_reader->Pause(FALSE);
}

int COfflinePlay::Stop()
{
    RV_LOG_INFO_THIS("Stop...");
    ReportDataTracking(m_strReportUrl, "onStop", m_strConfId, m_llUserId, 0);
    m_reportTimer.Cancel();
    // Play returns at once when it is given the name already held here, so the name has to go
    // before the same recording can be opened again.
    m_strFileName.clear();
    ReleaseRequest(m_httprequest);
    ReleaseRequest(m_httprequest_xml);
    if (!m_bLocalFile) {
        Report(FALSE);
    }
    int rv = RV_OK;
    if (m_flv_reader) {
        // The result is taken before the reader is destroyed. Without a reader Stop returns RV_OK,
        // so a second Stop does not fail.
        rv = m_flv_reader->Stop();
        DestroyDFlvReader(m_flv_reader);
        m_flv_reader = nullptr;
    }
    // The sink goes last, so that a callback made while the reader stops can still reach it.
    SetSink(nullptr);
    return rv;
}

void COfflinePlay::OnInit(int nResult, WORD /*wAudioNum*/, WORD nVideo, WORD /*wWidth*/, WORD /*wHeight*/,
                          DWORD dwTotalTimeStamp, const std::list<CDocumentInfo*>* /*pDocs*/,
                          FlvSoundType soundType, FlvVideoCodec /*videoCodec*/)
{
    RV_LOG_INFO_THIS("OnInit start dwTotalTimeStamp=" << dwTotalTimeStamp);
    // Tells the sink of a failed opening at most once per Play, which resets m_bCallBackOnInit.
    const auto fail = [&](int result) {
        if (m_pSink && !m_bCallBackOnInit) {
            m_pSink->OnInit(result, nVideo != 0, dwTotalTimeStamp, nullptr, 0, 1);
            m_bCallBackOnInit = TRUE;
        }
    };
    if (nResult != 0) {
        fail(nResult);
        return;
    }
    // The video decoder's pointer is overwritten below, so a decoder left from an earlier OnInit
    // has to be destroyed first.
    DestroyDecoders();
    BOOL bAac = FALSE;
    if (soundType == FLV_SOUND_SPEEX) {
        m_pAudioDecoder = CreateUniAudioDecode(IUniAudioDecoder::kSpeex, static_cast<int>(m_dwSampleRate),
                                               static_cast<int>(m_dwChannels));
    } else if (soundType == FLV_SOUND_AAC) {
        m_pAudioDecoder = CreateUniAudioDecode(IUniAudioDecoder::kAac, static_cast<int>(m_dwSampleRate),
                                               static_cast<int>(m_dwChannels));
        bAac = TRUE;
    } else {
        // A sound type other than Speex or AAC ends the opening here, even when the recording has
        // video.
        fail(RV_ERROR_FAILURE);
        return;
    }
    m_pVideoDecoder = CreateUniH264Decode(m_nVideoRawType);
    if (dwTotalTimeStamp != 0) {
        m_dwTotalTime = dwTotalTimeStamp;
    }
    RV_LOG_INFO_THIS("audio type=" << static_cast<int>(soundType));
    m_bAacAudio = bAac;
    m_nVideo = nVideo;
    // The record XML knows better whether the recording has video.
    if (!m_bUseFlv && m_httprequest_xml) {
        // While the XML request is held, the flag replaces the reader's count: nVideo 0 with
        // m_strNoVideo "false" gives 1. A record XML from the cache has no request, so nVideo
        // stands.
        m_nVideo = m_strNoVideo == "true" ? 0 : 1;
        RV_LOG_INFO_THIS("In hls downloading xml m_strNoVideo=" << m_strNoVideo << ",nVideo=" << nVideo
                                                               << ",m_nVideo=" << m_nVideo);
    } else if (m_bUseFlv && m_nVideo != 0 && m_bWaitFirstVideo && m_strNoVideo == "true") {
        // Here the flag can only take video away, never add it.
        m_nVideo = 0;
    }
    m_bOnInitOK = TRUE;
    CallBackOnInit();
    RV_LOG_INFO_THIS("CallBackOnInit");
    RV_LOG_INFO_THIS("OnInit end");
}

void COfflinePlay::CallBackOnInit()
{
    if (!m_flv_reader) {
        return;
    }
    // Start and the report below run on each call; the block for the sink runs once per Play.
    m_flv_reader->Start(0, m_bAacAudio, 0);
    if (m_pSink && !m_bCallBackOnInit) {
        const CDocumentPageInfo* pages = nullptr;
        DWORD count = 0;
        m_flv_reader->GetPageTimestampIndex(pages, count);
        m_pSink->OnInit(0, m_nVideo != 0, m_dwTotalTime, pages, static_cast<int>(count), m_bUseSwfDoc);
        m_bCallBackOnInit = TRUE;
        m_pSink->OnVideoParam(0, m_dwHeight, m_dwWidth, 0);
        RV_LOG_INFO_THIS("OnVideoParam Width=" << m_dwWidth << ",Height=" << m_dwHeight
                                               << ",TotalTime=" << m_dwTotalTime);
    }
    if (!m_bLocalFile) {
        Report(TRUE);
    }
}

void COfflinePlay::OnPlay()
{
    RV_LOG_INFO_THIS("OnPlay by auto");
    ReportDataTracking(m_strReportUrl, "onPlay", m_strConfId, m_llUserId, 0);
}

// The reader's own end of a playback. Unlike Stop, it keeps the sink and only stops the reader,
// which is the caller here; the next Play, Stop or the destructor destroys it.
void COfflinePlay::OnStop(DWORD dwTotalPlayedTimestamp)
{
    RV_LOG_INFO_THIS("dwTotalPlayedTimestamp=" << dwTotalPlayedTimestamp);
    m_strFileName.clear();
    m_strXmlData.clear();
    m_reportTimer.Cancel();
    ReleaseRequest(m_httprequest);
    ReleaseRequest(m_httprequest_xml);
    if (!m_bLocalFile) {
        Report(FALSE);
    }
    if (m_pSink) {
        m_pSink->OnStop();
    }
    // Checked after the sink's OnStop, because a sink that calls Stop from there leaves no reader.
    if (m_flv_reader) {
        m_flv_reader->Stop();
    }
    ReportDataTracking(m_strReportUrl, "onStop", m_strConfId, m_llUserId, 0);
    RV_LOG_INFO_THIS("over");
}

void COfflinePlay::OnDocIndex(const CDocumentPageInfo* pInfo, DWORD dwDocNum)
{
    RV_LOG_INFO_THIS("dwDocNum=" << dwDocNum);
    if (m_pSink) {
        m_pSink->OnDocIndex(pInfo, static_cast<int>(dwDocNum));
    }
}

int COfflinePlay::OnGetAudioQueueLen()
{
    return m_pSink ? m_pSink->OnGetAudioQueueLen() : 0;
}
