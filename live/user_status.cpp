/*
 * Keeps each flag in a field of its own and builds the status word afresh on each Get.
 */
#include "live/user_status.h"

namespace {

constexpr DWORD kMuteBit = 0x80;
constexpr DWORD kAudioInvitingBit = 0x800;
constexpr DWORD kAudioChattingBit = 0x1000;
constexpr DWORD kExtraBit = 0x2000;
constexpr DWORD kHandupBit = 0x8000;
constexpr DWORD kVideoInvitingBit = 0x10000;
constexpr DWORD kVideoChattingBit = 0x20000;

}  // namespace

void UserStatus::Rest()
{
    bIsMute = FALSE;
    bIsHandup = FALSE;
    bIsAudioInviting = FALSE;
    bIsAudioChatting = FALSE;
    bIsVideoInviting = FALSE;
    bIsVideoChatting = FALSE;
    bExtraFlag = FALSE;
    dwRollcallStatus = ROLLCALL_None;
}

int UserStatus::Set_RollcallStatus(UserStatusEnum status)
{
    // Refuses values outside the enumeration, whose bits could pass for a flag: 2048 would read as
    // kAudioInvitingBit.
    switch (status) {
    case ROLLCALL_None:
    case ROLLCALL_Answered:
    case ROLLCALL_Waiting:
    case ROLLCALL_Declined:
        dwRollcallStatus = status;
        return 1;
    }
    return 0;
}

DWORD UserStatus::Get() const
{
    // The state's values already sit in their final bits, apart from all flag bits, so it starts
    // the word unshifted. Waiting (1024) with mute (128) gives 1152.
    DWORD word = dwRollcallStatus;
    if (bIsMute)
        word |= kMuteBit;
    if (bIsAudioInviting)
        word |= kAudioInvitingBit;
    if (bIsAudioChatting)
        word |= kAudioChattingBit;
    if (bExtraFlag)
        word |= kExtraBit;
    if (bIsHandup)
        word |= kHandupBit;
    if (bIsVideoInviting)
        word |= kVideoInvitingBit;
    if (bIsVideoChatting)
        word |= kVideoChattingBit;
    return word;
}
