// How a recorded-session source asks for a page or side file whose
// transfer fails. Fetched ahead of its event, a file is asked a few times,
// a period apart, and then rests: those failures cost its event nothing.
// Once an event waits for the file, the file is asked a few times more, a
// period apart (a resting one once); then the event is passed over, so that
// it does not hold every later one. The next event that waits for the file,
// a seek, or (for a side file) a page reached asks for it afresh. One per
// source, on its thread; one event waits at a time.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/time_value_wrapper.h"
#include "playback/index/xml_reader.h"

class CPageFileTries
{
public:
    // Tries of a file ahead of its event, and while its event waits.
    static constexpr int kTries = 3;
    static constexpr double kRetrySeconds = 1.0;

    // The wait before a failed file is asked again; tests shorten it.
    static CTimeValueWrapper RetryPeriod();
    static void SetRetryPeriod(const CTimeValueWrapper& period);

    // The event (its record) waits for the file; a wait begins when the
    // event is a new one.
    void Await(const void* event, const std::string& name);
    // Whether the waiting event is to be passed over: its file failed its
    // tries (said once). The wait ends.
    bool PassOver(const void* event);

    // A transfer of the file starts.
    void Asking(const std::string& name);
    // A transfer of the file failed: true while it is to be asked again a
    // period later.
    bool Failed(const std::string& name);
    // The answer says the file is not there: it is not asked again before
    // an event needs it.
    void GiveUp(const std::string& name);

    // Its tries ahead of its event are spent, and no event waits for it.
    bool Resting(const std::string& name) const;
    // A seek: no event waits, and every file may be asked for again.
    void Restart();

    // Whether a side file the index names (annotations, chat) has not been
    // merged yet and is still asked for: the end of play waits for it a
    // while, as for a page's file.
    bool SideFileComing(const CXmlReader& index) const;
    // The side files not merged yet that rest, now to be asked for once
    // more: play reached a new place, where their records may lie.
    std::vector<std::string> RenewSideFiles(const CXmlReader& index);
    // The annotation and chat files the index names and has not merged yet.
    static std::vector<std::string> SideFilesToMerge(const CXmlReader& index);

private:
    struct Wait
    {
        const void* event = nullptr;
        std::string name;
        // The file rested when the wait began: one try.
        bool once = false;
        // Transfers started since the wait began, and whether one runs.
        int tries = 0;
        bool asking = false;
        bool over = false;
    };

    bool Waited(const std::string& name) const { return m_wait.event && m_wait.name == name; }

    Wait m_wait;
    // Failed transfers of each file while no event waited for it.
    std::map<std::string, int> m_failures;
};
