/*
 * Turns session callbacks into lines of text that a test can search or count, and keeps audio and
 * video messages in a separate list. Text callbacks go through Add, which stores the line and then
 * runs the optional hook; media callbacks bypass it.
 */
#include "tests/rtmp/session/recording_session_sink.h"

#include <algorithm>

#include "base/data_package.h"
#include "rtmp/pdu/rtmp_invoke.h"
#include "rtmp/pdu/rtmp_notify.h"

void CRecordingSink::Add(const std::string& line)
{
    // Stored before the hook runs, so the hook finds its own line with Has(). The hook may cause
    // further callbacks, and their lines then follow this one.
    lines.push_back(line);
    if (onLine) {
        onLine(line);
    }
}

bool CRecordingSink::Has(const std::string& line) const
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

size_t CRecordingSink::CountPrefix(const std::string& prefix) const
{
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        // A line shorter than the prefix compares unequal, and an empty prefix counts all lines.
        return line.compare(0, prefix.size(), prefix) == 0;
    }));
}

size_t CRecordingSink::CountVideo() const
{
    return static_cast<size_t>(
        std::count_if(media.begin(), media.end(), [](const RecordedMedia& m) { return !m.isAudio; }));
}

void CRecordingSink::OnRecvData(CDataPackage& data, DWORD timestamp)
{
    Add("data:" + std::to_string(data.GetPackageLength()) + ":" + std::to_string(timestamp));
}

void CRecordingSink::OnRecvAVData(CDataPackage& data, BOOL isAudio, DWORD timestamp)
{
    const std::string bytes = data.FlattenPackage();
    // A body shorter than two bytes leaves a shorter head.
    media.push_back({isAudio != 0, timestamp, static_cast<DWORD>(bytes.size()), bytes.substr(0, 2)});
}

void CRecordingSink::OnRecvInvoke(CRtmpInvoke& invoke)
{
    Add("invoke:" + invoke.GetAction());
}

void CRecordingSink::OnMetaData(CRtmpNotify* notify, DWORD timestamp)
{
    Add("meta:" + notify->GetAction() + ":" + std::to_string(timestamp));
}

void CRecordingSink::OnQaResponse(const std::string& questionId, const std::string& question,
                                  const std::string& questionOwner, const std::string& answerId,
                                  const std::string& answer, const std::string& answerOwner, DWORD questionTime,
                                  DWORD answerTime, LONGLONG qaOwnerId, BOOL flag)
{
    Add("qa:" + questionId + ":" + question + ":" + questionOwner + ":" + answerId + ":" + answer + ":" +
        answerOwner + ":" + std::to_string(questionTime) + ":" + std::to_string(answerTime) + ":" +
        std::to_string(qaOwnerId) + ":" + std::to_string(flag));
}
