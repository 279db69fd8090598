// One HTTP/1.1 client connection to one URL, seen by its owner as a
// transport with HTTP operations, and the owner's callbacks. The owner opens
// it with a sink, sends the request when the sink hears OnConnect, and reads
// the status and fields through the client once the body has arrived.
#pragma once

#include <string>

#include "http/http_url.h"
#include "net/transport/transport.h"

class IHttpClient;

class IHttpClientSink : public ITransportSink
{
public:
    // The connection is made (0) or failed; after a redirect or a new
    // connection for authentication it comes again, and the request is sent
    // again.
    virtual void OnConnect(int result, IHttpClient* client) = 0;
};

class IHttpClient : public ITransport
{
public:
    virtual int AsyncOpen(IHttpClientSink* sink) = 0;
    // out gets the URL with one reference for the caller; 10002 without one.
    virtual int GetUrl(CHttpUrl*& out) = 0;
    virtual int SetOrAddRequestHeader(const std::string& name, const std::string& value) = 0;
    virtual int SetRequestMethod(const std::string& name) = 0;
    virtual int SetPath(const std::string& path) = 0;
    // The method's text; 10001 when there is none.
    virtual int GetRequestMethod(std::string& out) = 0;
    virtual int GetResponseStatus(int& out) = 0;
    virtual int GetResponseHeader(const std::string& name, std::string& out) = 0;
};
