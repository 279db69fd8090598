// A session sink for tests: every callback becomes one line of text in call
// order ("connect:0", "doc:1:2:page", ...); audio and video are kept apart,
// with their timestamps, sizes and first bytes. An optional hook runs after
// each recorded line, so a test can call the session back from a callback.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "rtmp/kv_rtmp_cli_session.h"

// What is kept of one audio or video message: the full size, but only the start of the bytes.
// OnRecvAVData fills it by position, so the order of the fields matters there.
struct RecordedMedia
{
    bool isAudio;
    DWORD timestamp;
    DWORD size;
    std::string head;  // the first two bytes
};

// Values are joined with ':' and not escaped, so a text that itself holds a colon cannot be split
// back without doubt; compare whole lines or prefixes.
class CRecordingSink : public IKVRtmpCliSessionSink
{
public:
    void OnConnect(int result) override { Add("connect:" + std::to_string(result)); }
    void OnPlay(int result) override { Add("play:" + std::to_string(result)); }
    void OnPublish(int result, const std::string& details) override
    {
        // With empty details the line still ends in a colon, as in "publish:0:".
        Add("publish:" + std::to_string(result) + ":" + details);
    }
    void OnRecvData(CDataPackage& data, DWORD timestamp) override;
    void OnRecvAVData(CDataPackage& data, BOOL isAudio, DWORD timestamp) override;
    void OnStop(int result) override { Add("stop:" + std::to_string(result)); }
    void OnRecvInvoke(CRtmpInvoke& invoke) override;
    void OnMetaData(CRtmpNotify* notify, DWORD timestamp) override;
    void OnEms(DWORD emsType, const std::string& body, DWORD id, BOOL isGroup) override
    {
        // BOOL values appear as numbers, so a group message reads like "ems:3:hi:7:1".
        Add("ems:" + std::to_string(emsType) + ":" + body + ":" + std::to_string(id) + ":" + std::to_string(isGroup));
    }
    void OnAnnotation(const std::string& data, DWORD timestamp) override
    {
        Add("anno:" + data + ":" + std::to_string(timestamp));
    }
    void OnQaResponse(const std::string& questionId, const std::string& question, const std::string& questionOwner,
                      const std::string& answerId, const std::string& answer, const std::string& answerOwner,
                      DWORD questionTime, DWORD answerTime, LONGLONG qaOwnerId, BOOL flag) override;
    void OnQaHistory(const std::string& text) override { Add("qahistory:" + text); }
    void OnResource(const std::string& text) override { Add("resource:" + text); }
    void OnRoster(const std::string& text) override { Add("roster:" + text); }
    void OnDocSwitch(DWORD first, DWORD second, const std::string& text) override
    {
        Add("doc:" + std::to_string(first) + ":" + std::to_string(second) + ":" + text);
    }
    void OnShowVideo(BOOL show) override { Add("showvideo:" + std::to_string(show)); }
    void OnVote(const std::string& text) override { Add("vote:" + text); }
    void OnBroadcastStatus(DWORD status) override { Add("broadcast:" + std::to_string(status)); }
    void OnJoinResult(int result) override { Add("join:" + std::to_string(result)); }
    void OnVideoSize(DWORD width, DWORD height) override
    {
        Add("videosize:" + std::to_string(width) + "x" + std::to_string(height));
    }
    void OnOpenUrl(const std::string& url) override { Add("openurl:" + url); }

    // Matches a whole line exactly; use CountPrefix when the tail varies.
    bool Has(const std::string& line) const;
    size_t CountPrefix(const std::string& prefix) const;
    // Video messages received so far.
    size_t CountVideo() const;

    // Holds no trace of audio or video, so the order between a media message and a line cannot be
    // read from here.
    std::vector<std::string> lines;
    std::vector<RecordedMedia> media;
    // Gets the line just stored and may be left empty. It does not run for media messages.
    std::function<void(const std::string&)> onLine;

private:
    // Text callbacks have to record through here, or the hook would miss them.
    void Add(const std::string& line);
};
