// The HLS live player's command channel over a transport that goes
// nowhere, for harnesses that hand the player what the channel receives.
// Lives on the harness's stack; the player outlives it.
#pragma once

#include <string>

#include "base/smart_pointer.h"
#include "live/live_cmd_channel.h"
#include "net/transport/transport.h"

class CHlsLivePlayer;

class CFuzzCmdChannel
{
public:
    explicit CFuzzCmdChannel(CHlsLivePlayer* player);
    CFuzzCmdChannel(const CFuzzCmdChannel&) = delete;
    CFuzzCmdChannel& operator=(const CFuzzCmdChannel&) = delete;

    // Connects and reports the channel ready to send; false when it refuses.
    bool Open();
    // One frame as the channel's peer sends it.
    void Receive(const std::string& frame);

private:
    CSmartPointer<ITransport> m_transport;
    CLiveCmdChannel m_channel;
};
