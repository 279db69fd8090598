// One RTMP message from the input, decoded as the client session decodes
// it and handed through the session's message dispatcher: the part's first
// byte is the message type (command, AMF3 command, data message), the rest
// its body.
#pragma once

#include <string>

#include "base/types.h"
#include "rtmp/session/rtmp_message_dispatcher.h"

void DispatchRtmpMessage(CRtmpMessageDispatcher& dispatcher, const std::string& part, DWORD timestamp);
