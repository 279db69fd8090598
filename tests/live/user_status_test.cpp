/*
 * Pins the bit layout of the status word, which callers read through Get. The first test applies a
 * setter function from a table to a fresh UserStatus and compares the whole word, so a stray bit
 * fails as surely as a missing one. The second checks that refused roll-call values leave the word
 * alone.
 */
#include "live/user_status.h"

#include <gtest/gtest.h>

TEST(UserStatusTest, PacksFlagsAndRollCallIntoOneWord)
{
    struct Case
    {
        const char* what;
        void (*set)(UserStatus&);
        DWORD word;
    };
    // The waiting case adds up as 0x80 for mute, 0x8000 for hand up and 0x400 for the roll call.
    // Declined is 0x600, so the roll call is a two-bit field, not one flag per state.
    const Case cases[] = {
        {"new", [](UserStatus&) {}, 0},
        {"any non-zero byte sets the bit", [](UserStatus& s) { s.Set_IsMute(2); }, 0x80},
        {"mute, hand up, waiting",
         [](UserStatus& s) {
             s.Set_IsMute(TRUE);
             s.Set_IsHandup(TRUE);
             s.Set_RollcallStatus(UserStatus::ROLLCALL_Waiting);
         },
         0x8480},
        {"every flag",
         [](UserStatus& s) {
             s.Set_IsMute(TRUE);
             s.Set_IsHandup(TRUE);
             s.Set_IsAudioInviting(TRUE);
             s.Set_IsAudioChatting(TRUE);
             s.Set_IsVideoInviting(TRUE);
             s.Set_IsVideoChatting(TRUE);
             s.bExtraFlag = TRUE;
         },
         0x80 | 0x8000 | 0x800 | 0x1000 | 0x10000 | 0x20000 | 0x2000},
        {"declined", [](UserStatus& s) { s.Set_RollcallStatus(UserStatus::ROLLCALL_Declined); }, 0x600},
        {"Rest clears all",
         [](UserStatus& s) {
             s.Set_IsVideoChatting(TRUE);
             s.bExtraFlag = TRUE;
             s.Set_RollcallStatus(UserStatus::ROLLCALL_Answered);
             s.Rest();
         },
         0},
    };
    for (const Case& c : cases) {
        UserStatus status;
        c.set(status);
        EXPECT_EQ(status.Get(), c.word) << c.what;
    }
}

TEST(UserStatusTest, RefusesRollCallValuesOutsideTheFourStates)
{
    UserStatus status;
    EXPECT_EQ(status.Set_RollcallStatus(UserStatus::ROLLCALL_Answered), 1);
    // 256 would turn into 0 if cut to one byte, so the range has to be checked on the full value.
    EXPECT_EQ(status.Set_RollcallStatus(static_cast<UserStatus::UserStatusEnum>(256)), 0);
    EXPECT_EQ(status.Set_RollcallStatus(static_cast<UserStatus::UserStatusEnum>(0x80)), 0);
    // Still the 0x200 of Answered: neither refused call changed it.
    EXPECT_EQ(status.Get(), 0x200u);
}
