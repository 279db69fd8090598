// The relay client as its users see it: a headless participant that follows
// one live session and hands everything it receives to a recorded-session
// reader sink, as timed playback records. Made and destroyed only through
// the two exported functions; driven from one framework thread with a
// message loop, on which every sink call is made.
#pragma once

#include <string>

#include "base/export.h"
#include "base/types.h"

class IDFlvReaderSink;

typedef DWORD ServiceType;

class IOnLiveCast
{
public:
    // Follows the session found through the service's XML interface at
    // strXMLAPIAddress; the conference-information query goes out at once.
    // 0; 10008 for an empty or equal conference id, a zero site id or a self
    // conference id that is not all digits; 10015 when initialised already.
    virtual int Init(LONGLONG llSiteID, ServiceType nType, const std::string& strConfID, LONGLONG llSelfSiteID,
                     ServiceType nSelfType, const std::string& strSelfConfID, const std::string& strXMLAPIAddress,
                     const std::string& strIDCID) = 0;
    // Follows the session through a known load balancer, pinged at once.
    // The codes of Init, and 10001 for an empty IDC id or main IDC id.
    virtual int InitByAlb(LONGLONG llSiteID, ServiceType nType, const std::string& strConfID, LONGLONG llSelfSiteID,
                          ServiceType nSelfType, const std::string& strSelfConfID,
                          const std::string& strSrcAlbAddress, const std::string& strIDCID,
                          const std::string& strMainIDC, BOOL bCallbackCache) = 0;
    // Joins once the load balancer names a server; the first records carry
    // the session time dwInitTime (ms). 10015 before initialisation.
    virtual int Start(DWORD dwInitTime) = 0;
    // Leaves the session; the object stays initialised. Always 0.
    virtual int Stop() = 0;
    virtual ~IOnLiveCast() = default;
};

// A new relay client for the sink (not owned; null silences it), or null.
STROVIK_EXTERN_C IOnLiveCast* CreateLiveCast(IDFlvReaderSink* pSink);
// Stops and deletes the relay client; null is fine. Always 0.
STROVIK_EXTERN_C int DestroyLiveCast(IOnLiveCast* p);
