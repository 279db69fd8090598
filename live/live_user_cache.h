// The session's users as a live player knows them: filled from roster
// notices and "user.app.info" answers, read by GetUserInfoById. A user is
// answered from here for 30 minutes, then asked of the server again.
// One per player, used on the player's thread only.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/xml.h"
#include "live/live_session_records.h"

class CLiveUserCache
{
public:
    // A roster entry: one from the history or notify type 0/2 stores the
    // user, type 1 removes it.
    void OnRoster(bool history, const std::string& notifyType, const CUserInfo& info);

    // The users of a "user.app.info" answer, in order, those the server did
    // not know included (result 10011); the known ones are stored.
    std::vector<CUserInfo> OnUserAppInfo(const MorvexLibrary::TiXmlElement* ems);

    // Fresh entries of ids (of every user when there are no ids) go to
    // found; ids unknown or out of date, whose entries are dropped, go to
    // missing.
    void Lookup(const LONGLONG* ids, DWORD count, DWORD now, std::vector<CUserInfo>& found,
                std::vector<LONGLONG>& missing);

private:
    void Store(const CUserInfo& info);

    std::map<LONGLONG, CUserInfo> m_users;
};
