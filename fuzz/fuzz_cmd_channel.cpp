/*
 * Joins a command channel to one transport made up front, so the connect, the ready signal and
 * each received frame are direct calls from the harness.
 */
#include "fuzz/fuzz_cmd_channel.h"

#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_transport.h"
#include "live/hls/hls_live_player.h"

CFuzzCmdChannel::CFuzzCmdChannel(CHlsLivePlayer* player)
    : m_transport(new CFuzzTransport),
      m_channel(player, [this](ITransport*& out, const std::string&) {
          out = m_transport.Get();
          // The receiver gets its own reference, beside the one m_transport keeps.
          out->AddReference();
          return RV_OK;
      })
{
}

bool CFuzzCmdChannel::Open()
{
    if (m_channel.Connect("127.255.255.254", 0, CLiveCmdOpenParams()) != RV_OK) {
        return false;
    }
    m_channel.OnSend(m_transport.Get());
    return true;
}

void CFuzzCmdChannel::Receive(const std::string& frame)
{
    CFuzzBytes bytes(frame);
    m_channel.OnReceive(bytes.Package(), m_transport.Get());
}
