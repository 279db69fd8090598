/*
 * Counts failed transfers in two separate places: per file in m_failures while no event waits for
 * it, and in m_wait for the one file an event waits for. Await opens the wait, Asking and Failed
 * count its tries, and PassOver closes it once the tries are spent. A count of kTries in
 * m_failures marks a file as resting, and Await reads it to allow that file a single try.
 */
#include "playback/reader/page_file_tries.h"

#include <algorithm>
#include <utility>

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

void CPageFileTries::Await(const void* event, const std::string& name)
{
    // Repeated calls for the same event and file must not reset the tries, or the wait would never
    // run out.
    if (m_wait.event == event && m_wait.name == name) {
        return;
    }
    const auto failures = m_failures.find(name);
    m_wait = Wait{};
    m_wait.event = event;
    m_wait.name = name;
    // Earlier failures are not added to the new wait; they only decide between one try and three.
    m_wait.once = failures != m_failures.end() && failures->second >= kTries;
}

bool CPageFileTries::PassOver(const void* event)
{
    if (m_wait.event != event || !m_wait.over) {
        return false;
    }
    // The next event that needs it tries it once.
    m_failures[m_wait.name] = kTries;
    m_wait = Wait{};
    return true;
}

void CPageFileTries::Asking(const std::string& name)
{
    if (Waited(name)) {
        m_wait.asking = true;
        ++m_wait.tries;
    }
}

bool CPageFileTries::Failed(const std::string& name)
{
    if (Waited(name)) {
        // A transfer asked for before the event waited costs it nothing.
        const bool counted = m_wait.asking;
        m_wait.asking = false;
        // With three tries allowed, the first and second counted failures return true and the
        // third ends the wait. A failure with no Asking since the wait began returns true
        // uncounted, even for a file allowed one try.
        if (!m_wait.over && (!counted || (!m_wait.once && m_wait.tries < kTries))) {
            return true;
        }
        if (!m_wait.over) {
            m_wait.over = true;
            RV_LOG_WARN("page file cannot be had, given up after " << m_wait.tries
                                                                   << " failed tries while its event waited, file="
                                                                   << name);
        }
        return false;
    }
    if (++m_failures[name] < kTries) {
        return true;
    }
    RV_LOG_WARN("page file failed " << m_failures[name] << " tries ahead of its event, asked again when play needs it"
                                    << ", file=" << name);
    return false;
}

void CPageFileTries::GiveUp(const std::string& name)
{
    if (Waited(name)) {
        m_wait.over = true;
        return;
    }
    // Jumps straight to the resting count, so no further tries are spent ahead of the event.
    m_failures[name] = kTries;
}

bool CPageFileTries::Resting(const std::string& name) const
{
    const auto found = m_failures.find(name);
    return !Waited(name) && found != m_failures.end() && found->second >= kTries;
}

void CPageFileTries::Restart()
{
    m_wait = Wait{};
    m_failures.clear();
}

bool CPageFileTries::SideFileComing(const CXmlReader& index) const
{
    const std::vector<std::string> sides = SideFilesToMerge(index);
    return std::any_of(sides.begin(), sides.end(), [this](const std::string& name) { return !Resting(name); });
}

std::vector<std::string> CPageFileTries::RenewSideFiles(const CXmlReader& index)
{
    std::vector<std::string> renewed;
    for (const std::string& name : SideFilesToMerge(index)) {
        if (Resting(name)) {
            // One below the limit: 2 lets the file be asked for again, and a single further
            // failure makes it 3, resting once more.
            m_failures[name] = kTries - 1;
            renewed.push_back(name);
        }
    }
    return renewed;
}

std::vector<std::string> CPageFileTries::SideFilesToMerge(const CXmlReader& index)
{
    std::string anno;
    std::string chat;
    index.GetAnnoFile(anno);
    index.GetChatFile(chat);
    std::vector<std::string> sides;
    // The names are moved out of the two locals, which are not read afterwards.
    for (std::string* name : {&anno, &chat}) {
        if (!name->empty()) {
            sides.push_back(std::move(*name));
        }
    }
    return sides;
}
