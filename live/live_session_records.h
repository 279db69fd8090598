// The plain records a live session hands across the live player interface.
// Each owns its strings; copies are member-wise. Arrays of them handed to a
// sink stay the caller's and live only during the call.
#pragma once

#include <string>

#include "base/types.h"

// One user's information, as answered to a user-information query.
struct CUserInfo
{
    // 0 when known; 10011 when the server knows nothing of the id.
    DWORD result = 0;
    LONGLONG userid = 0;
    std::string username;
    DWORD userrole = 0;
    std::string userappdata;
    // Tick at which the entry arrived; user caches expire entries by it.
    DWORD updatetime = 0;
};

// One document page announced by the session, waiting for download and show.
struct CPageInfo
{
    // Queued by a prefetch and not yet asked for display.
    BOOL bPreload = FALSE;
    std::string strUrl;
    // Document id, "_", page id and an extension such as ".swf".
    std::string strName;
    DWORD dwDocType = 0;
    DWORD dwWidth = 0;
    DWORD dwHeight = 0;
    DWORD dwTimestamp = 0;
    std::string strSlideXml;
    // Animation step reached on the page; replayed after it is shown.
    DWORD dwStep = 0;
    std::string strLocalFile;
    std::string strSlideXmlFile;
};

// One public broadcast message.
struct BroadCastMsg
{
    std::string strMsg;
    LONGLONG llTime = 0;
};

// One chat message of a batch.
struct CChat
{
    LONGLONG sender_id = 0;
    DWORD chat_id = 0;
    DWORD sender_role = 0;
    std::string sender_name;
    std::string text;
    // The plain text when the message has no rich text.
    std::string rich_text;
    bool isGroup = false;
};

// One question with its answer.
struct CQa
{
    std::string strQid;
    std::string strQuestion;
    std::string strQOwner;
    std::string strAid;
    std::string strAnswer;
    std::string strAOwner;
    DWORD dwQuestionTime = 0;
    DWORD dwAnswerTime = 0;
    LONGLONG llQaOwnerId = 0;
    // Withdrawn or removed.
    bool bIsCancel = false;
};
