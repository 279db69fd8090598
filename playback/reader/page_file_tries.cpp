#include "playback/reader/page_file_tries.h"

#include "base/log_wrapper.h"

namespace {

CTimeValueWrapper g_retryPeriod(CPageFileTries::kRetrySeconds);

}  // namespace

CTimeValueWrapper CPageFileTries::RetryPeriod()
{
    return g_retryPeriod;
}

void CPageFileTries::SetRetryPeriod(const CTimeValueWrapper& period)
{
    g_retryPeriod = period;
}

bool CPageFileTries::Failed(const std::string& name)
{
    if (GivenUp(name)) {
        return false;
    }
    if (++m_failures[name] < kTries) {
        return true;
    }
    GiveUp(name);
    return false;
}

void CPageFileTries::GiveUp(const std::string& name)
{
    if (m_givenUp.insert(name).second) {
        RV_LOG_WARN("page file cannot be had, given up after " << m_failures[name] << " failed tries, file=" << name);
    }
}

bool CPageFileTries::GivenUp(const std::string& name) const
{
    return m_givenUp.count(name) != 0;
}

bool CPageFileTries::SideFileComing(const CXmlReader& index) const
{
    std::string anno;
    std::string chat;
    index.GetAnnoFile(anno);
    index.GetChatFile(chat);
    return (!anno.empty() && !GivenUp(anno)) || (!chat.empty() && !GivenUp(chat));
}
