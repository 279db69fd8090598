// The recorded-session player's controls (pause, resume, stop) and the
// reader's callbacks that open and end a playback.
#include "base/log_wrapper.h"
#include "media/codec/uni_audio_decoder.h"
#include "media/codec/uni_video_decoder.h"
#include "playback/player/offline_play.h"
#include "playback/player/offline_play_video_msg.h"
#include "playback/sources/local/dflv_reader_imp.h"

int COfflinePlay::Pause()
{
    RV_ASSERT_RETURN(m_flv_reader, RV_ERROR_FAILURE);
    ReportDataTracking(m_strReportUrl, "onStop", m_strConfId, m_llUserId, 0);
    const int rv = m_flv_reader->Pause(TRUE);
    if (rv == RV_OK) {
        m_soundFeed.Pause(true);
    }
    return rv;
}

int COfflinePlay::Resume()
{
    RV_ASSERT_RETURN(m_flv_reader, RV_ERROR_FAILURE);
    ReportDataTracking(m_strReportUrl, "onPlay", m_strConfId, m_llUserId, 0);
    const int rv = m_flv_reader->Pause(FALSE);
    if (rv == RV_OK) {
        m_soundFeed.Pause(false);
    }
    return rv;
}

int COfflinePlay::Stop()
{
    RV_LOG_INFO_THIS("Stop...");
    ReportDataTracking(m_strReportUrl, "onStop", m_strConfId, m_llUserId, 0);
    m_reportTimer.Cancel();
    m_strFileName.clear();
    DropReports();
    ReleaseRequest(m_httprequest_xml);
    if (!m_bLocalFile) {
        Report(FALSE);
    }
    const int rv = DropReader();
    Restart(0);
    SetSink(nullptr);
    return rv;
}

void COfflinePlay::OnInit(int nResult, WORD /*wAudioNum*/, WORD nVideo, WORD /*wWidth*/, WORD /*wHeight*/,
                          DWORD dwTotalTimeStamp, const std::list<CDocumentInfo*>* /*pDocs*/,
                          FlvSoundType soundType, FlvVideoCodec /*videoCodec*/)
{
    RV_LOG_INFO_THIS("OnInit start dwTotalTimeStamp=" << dwTotalTimeStamp);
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
    DestroyDecoders();
    BOOL bAac = FALSE;
    if (soundType == FLV_SOUND_SPEEX) {
        m_soundFeed.UseDecoder(CreateUniAudioDecode(IUniAudioDecoder::kSpeex, static_cast<int>(m_dwSampleRate),
                                                    static_cast<int>(m_dwChannels)));
    } else if (soundType == FLV_SOUND_AAC) {
        m_soundFeed.UseDecoder(CreateUniAudioDecode(IUniAudioDecoder::kAac, static_cast<int>(m_dwSampleRate),
                                                    static_cast<int>(m_dwChannels)));
        bAac = TRUE;
    } else {
        fail(RV_ERROR_FAILURE);
        return;
    }
    {
        CLockObjT<CMutexWrapper> lock(m_decoderMutex);
        m_pVideoDecoder = CreateUniH264Decode(m_nVideoRawType);
    }
    if (dwTotalTimeStamp != 0) {
        m_dwTotalTime = dwTotalTimeStamp;
    }
    RV_LOG_INFO_THIS("audio type=" << static_cast<int>(soundType));
    m_bAacAudio = bAac;
    m_nVideo = nVideo;
    // The record XML knows better whether the recording has video: the HLS
    // reader may be ready before it has read its copy.
    if (!m_bUseFlv) {
        m_nVideo = m_strNoVideo == "true" ? 0 : 1;
        RV_LOG_INFO_THIS("hls m_strNoVideo=" << m_strNoVideo << ",nVideo=" << nVideo << ",m_nVideo=" << m_nVideo);
    } else if (m_bUseFlv && m_nVideo != 0 && m_bWaitFirstVideo && m_strNoVideo == "true") {
        m_nVideo = 0;
    }
    HoldSoundForPicture();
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
    // The next recording on a player at speed plays at it (a reader starts
    // at 1x), and its first lead goes to the feed within the call, as at a
    // seek, so that an application busy right after the start is not heard.
    if (m_bSpeedPlay) {
        m_flv_reader->Speed(m_fSpeed);
    }
    m_flv_reader->HandDue();
}

void COfflinePlay::OnPlay()
{
    RV_LOG_INFO_THIS("OnPlay by auto");
    ReportDataTracking(m_strReportUrl, "onPlay", m_strConfId, m_llUserId, 0);
}

void COfflinePlay::OnStop(DWORD dwTotalPlayedTimestamp)
{
    RV_LOG_INFO_THIS("dwTotalPlayedTimestamp=" << dwTotalPlayedTimestamp);
    m_strFileName.clear();
    m_strXmlData.clear();
    ReleaseRequest(m_httprequest_xml);
    // The playback ends once what is held has followed its sound: the
    // service and the sink hear of it then, and the reader stops then, so
    // that a seek before it plays on.
    m_bStopPending = TRUE;
    m_soundFeed.Ended();
}

void COfflinePlay::ReportEnd()
{
    m_reportTimer.Cancel();
    DropReports();
    if (!m_bLocalFile) {
        Report(FALSE);
    }
    ReportDataTracking(m_strReportUrl, "onStop", m_strConfId, m_llUserId, 0);
    RV_LOG_INFO_THIS("over");
}

int COfflinePlay::OnGetAudioQueueLen()
{
    return m_pSink ? m_pSink->OnGetAudioQueueLen() : 0;
}

int COfflinePlay::Seek(DWORD dwTimeStamp)
{
    RV_ASSERT_RETURN(m_flv_reader, RV_ERROR_FAILURE);
    RV_LOG_INFO_THIS("[Seek] Seek1 dwTimeStamp=" << dwTimeStamp);
    CLockObjT<CMutexWrapper> lock(m_decoderMutex);
    m_strAvcConfig.clear();
    m_dwSeekTarget = dwTimeStamp;
    Restart(dwTimeStamp);
    // Dropping first: a frame the video thread takes after the count moved
    // is dropped there, one it took before is dropped when its picture comes.
    m_bDropUntilKey = true;
    ++m_dwSeeks;
    std::list<CFlvData> units;
    DWORD dwReal = 0;
    if (!m_bGotAvcConfig) {
        const int rv = m_flv_reader->SkipByGetGroupVideoNeedAVG(dwTimeStamp, dwReal, units, true);
        if (rv != RV_OK) {
            RV_LOG_INFO_THIS("Seek2 rv=" << rv);
            return rv;
        }
    } else {
        const int rv = m_flv_reader->SkipByGetGroupVideo(dwTimeStamp, dwReal, units);
        if (rv != RV_OK) {
            RV_LOG_INFO_THIS("Seek1 rv=" << rv);
            return rv;
        }
    }
    OnPackage_i(units, FALSE);
    if (m_pSink) {
        m_pSink->OnSeek(dwReal);
    }
    units.clear();
    m_flv_reader->GetPageAnnoByTimeStamp(dwTimeStamp, units);
    if (!units.empty()) {
        OnPackage_i(units, TRUE);
    }
    m_dwSeekTimeStamp = m_dwLastReportPos = dwReal;
    // The clock goes on from the place sought, the output playing on until
    // the place's first sound takes its place, and the place's lead goes to
    // the feed within the call.
    m_soundFeed.Seek(dwReal);
    m_flv_reader->HandDue();
    return RV_OK;
}

int COfflinePlay::SpeedPlay(SpeedValue value)
{
    RV_ASSERT_RETURN(m_flv_reader, RV_ERROR_FAILURE);
    const float factor = SpeedFactor(value);
    if (factor == 0.0f) {
        RV_LOG_INFO_THIS("error speed:" << static_cast<int>(value));
        return RV_ERROR_FAILURE;
    }
    RV_LOG_INFO_THIS("speed:" << static_cast<int>(value) << " value:" << factor);
    if (m_bSpeedPlay ? factor != m_fSpeed : value != SPEED_1_0) {
        ChangeSpeed(factor);
    }
    ReportDataTracking(m_strReportUrl, "submitPlaybackRate", m_strConfId, m_llUserId, factor);
    return RV_OK;
}

void COfflinePlay::ChangeSpeed(float fSpeed)
{
    m_bSpeedPlay = fSpeed != 1.0f ? TRUE : FALSE;
    m_fSpeed = fSpeed;
    m_flv_reader->Speed(fSpeed);
    // Heard at once, pictures and events with it; the sound feed does the
    // work of it on its own thread.
    m_soundFeed.Speed(fSpeed);
}

int COfflinePlay::CloseVideo(BOOL bClose)
{
    RV_LOG_INFO_THIS("bClose=" << bClose << ",m_bNoVideo=" << m_bNoVideo << ",m_bUseFlv=" << m_bUseFlv
                               << ",m_bAudioOnly=" << m_bAudioOnly);
    if (!m_bUseFlv) {
        return m_flv_reader ? m_flv_reader->CloseVideo(bClose ? 1 : 0) : RV_ERROR_FAILURE;
    }
    if (bClose && !m_bNoVideo) {
        m_bCacheVideo = TRUE;
        m_listDecodeCache.clear();
    } else if (!bClose && m_bNoVideo) {
        ReopenVideo();
    }
    m_bNoVideo = bClose ? TRUE : FALSE;
    return RV_OK;
}

void COfflinePlay::ReopenVideo()
{
    m_bCacheVideo = FALSE;
    RV_LOG_INFO_THIS("Decode cache list start,len=" << m_listDecodeCache.size());
    // Brings the decoder up to the current picture without showing it.
    bool first = true;
    for (std::string& frame : m_listDecodeCache) {
        if (m_bRawVideo) {
            BYTE* out = nullptr;
            DWORD length = 0;
            m_flv2ts.TransferFlv(first ? AVC_PACKAGE_KEY_FRAME : AVC_PACKAGE_FRAME,
                                 reinterpret_cast<const BYTE*>(frame.data()), static_cast<DWORD>(frame.size()), out,
                                 length);
            if (first) {
                FilterVideoFrame(frame.data(), static_cast<int>(frame.size()));
            }
            if (m_pSink && out && length && !m_bPaddingVideo) {
                m_pSink->OnVideo(m_dwCacheTimeStamp, out, length, 0, 0);
            }
        } else {
            if (first) {
                FilterVideoFrame(frame.data(), static_cast<int>(frame.size()));
            }
            if (!m_bPaddingVideo && m_pVideoDecoder) {
                int width = 0;
                int height = 0;
                DecodeFrame(reinterpret_cast<BYTE*>(&frame[0]), static_cast<DWORD>(frame.size()), first ? 1 : 0,
                            nullptr, width, height);
                if (first && width && height && m_pSink) {
                    m_pSink->OnVideoParam(m_dwCacheTimeStamp, static_cast<DWORD>(height), static_cast<DWORD>(width),
                                          1);
                }
            }
        }
        first = false;
    }
    m_listDecodeCache.clear();
    RV_LOG_INFO_THIS("Decode cache list end");
}
