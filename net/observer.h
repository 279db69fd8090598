// Told by topic: the source names itself ("DnsManager", "HttpProxyManager",
// ...) and passes data that is valid only during the call. For
// "DnsManager" the data points to the lookup's int result, 0 on success.
#pragma once

class IObserver
{
public:
    virtual void OnObserve(const char* inTopic, void* inData) = 0;
    virtual ~IObserver() = default;
};
