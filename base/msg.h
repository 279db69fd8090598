#pragma once

// A unit of work handed to another thread's message queue. Once a queue has
// accepted it, the queue owns it: the owner thread runs OnMsgHandled and then
// OnDestory, or only OnDestory when the message is dropped.
class IMsg
{
public:
    virtual int OnMsgHandled() = 0;
    // Default disposal deletes the message; embedded or reused messages override it.
    virtual void OnDestory() { delete this; }
    virtual ~IMsg() = default;
};
