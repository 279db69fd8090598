// The local user's status: seven flags and the roll-call state, packed into
// the one word every live player sends to the server as "userstatus".
// A plain value; each player and the facade hold their own copy.
#pragma once

#include "base/types.h"

struct UserStatus
{
    enum UserStatusEnum : DWORD {
        ROLLCALL_None = 0,
        ROLLCALL_Answered = 512,
        ROLLCALL_Waiting = 1024,
        ROLLCALL_Declined = 1536,
    };

    UserStatus() { Rest(); }

    // Clears every flag and the roll-call state.
    void Rest();

    void Set_IsMute(BOOL value) { bIsMute = value; }
    void Set_IsHandup(BOOL value) { bIsHandup = value; }
    void Set_IsAudioInviting(BOOL value) { bIsAudioInviting = value; }
    void Set_IsAudioChatting(BOOL value) { bIsAudioChatting = value; }
    void Set_IsVideoInviting(BOOL value) { bIsVideoInviting = value; }
    void Set_IsVideoChatting(BOOL value) { bIsVideoChatting = value; }
    // 1 when status is one of the four states; any other value changes
    // nothing and gives 0.
    int Set_RollcallStatus(UserStatusEnum status);

    // The status word: the roll-call state (bits 9 and 10) with a bit for
    // each set flag.
    DWORD Get() const;

    BOOL bIsMute;
    BOOL bIsHandup;
    BOOL bIsAudioInviting;
    BOOL bIsAudioChatting;
    BOOL bIsVideoInviting;
    BOOL bIsVideoChatting;
    // No operation sets it; it still has its bit in the word.
    BOOL bExtraFlag;
    DWORD dwRollcallStatus;
};
