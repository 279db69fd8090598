// How a recorded-session source asks for a page or side file whose
// transfer fails: a few times, a period apart (a few seconds in all), and
// then no more, so that an event waiting for it is passed over instead of
// holding every later one. Counted per file name; one per source, on its
// thread.
#pragma once

#include <map>
#include <set>
#include <string>

#include "base/time_value_wrapper.h"
#include "playback/index/xml_reader.h"

class CPageFileTries
{
public:
    static constexpr int kTries = 3;
    static constexpr double kRetrySeconds = 1.0;

    // The wait before a failed file is asked again; tests shorten it.
    static CTimeValueWrapper RetryPeriod();
    static void SetRetryPeriod(const CTimeValueWrapper& period);

    // A transfer of the file failed: true while it is to be asked again,
    // false once it is given up (said once).
    bool Failed(const std::string& name);
    // The file cannot be had however often it is asked for.
    void GiveUp(const std::string& name);
    bool GivenUp(const std::string& name) const;

    // Whether a side file the index names (annotations, chat) has not been
    // merged yet and is still asked for: the end of play waits for it a
    // while, as for a page's file.
    bool SideFileComing(const CXmlReader& index) const;

private:
    std::map<std::string, int> m_failures;
    std::set<std::string> m_givenUp;
};
