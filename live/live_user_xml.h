// The XML messages a live player sends for the local user's actions, as the
// session's server reads them. Text the user typed is escaped or kept in a
// CDATA section, so it cannot change the message around it; names given
// here are already escaped.
#pragma once

#include <string>
#include <vector>

#include "base/types.h"

class CLiveUserXml
{
public:
    // A question to the session: QuestionHead followed by QuestionText.
    static std::string Question(LONGLONG llUserId, const std::string& id, const std::string& userNameXml,
                                const std::string& text);
    // The question's fixed part, up to the user's text.
    static std::string QuestionHead(LONGLONG llUserId, const std::string& id, const std::string& userNameXml);
    // The user's text and the end of the question.
    static std::string QuestionText(const std::string& text);
    // The user asks the same as question id.
    static std::string SameQuestion(LONGLONG llUserId, const std::string& id, const std::string& userNameXml);
    // The answer to a "rollCall2": the sender stands unquoted, so one that
    // is not a decimal number gives "".
    static std::string RollCall2Ack(LONGLONG llUserId, const std::string& senderId, long time);
    // A question for the information of these users.
    static std::string UserInfoQuery(const std::vector<LONGLONG>& ids);
};
