#pragma once

#include "base/event_wrapper.h"
#include "base/msg.h"

// Carries one message of a blocking Send through the target queue. The owner
// thread runs and disposes of the wrapped message and then wakes the sender,
// which reads the result and deletes the wrapper.
class CSendMsg : public IMsg
{
public:
    explicit CSendMsg(IMsg* msg);
    ~CSendMsg() override;
    CSendMsg(const CSendMsg&) = delete;
    CSendMsg& operator=(const CSendMsg&) = delete;

    int OnMsgHandled() override;
    // Disposes of the wrapped message (run or dropped) and wakes the sender;
    // the wrapper itself stays alive for the sender.
    void OnDestory() override;

    // Sender side: blocks until the wrapped message was disposed of, returns
    // its result (10009 when it was dropped without running) and deletes this.
    int WaitResultAndDeleteThis();

private:
    IMsg* m_msg;
    CEventWrapper m_SendMsg;
    bool m_destroyed = false;
    int m_result = RV_ERROR_NOT_AVAILABLE;
};
