// The process-wide table of interned HTTP names: 82 well-known header and
// method names, plus every further name the stack meets, each resolved to
// one atom whatever its letter case. Any thread may resolve; the table
// holds its mutex for the lookup and any insertion. Names are never removed,
// so the names added at run time are capped: servers choose them.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/mutex_wrapper.h"
#include "base/singleton.h"
#include "base/types.h"
#include "http/http_atom.h"

// The well-known names, in table order: member name, text.
#define HTTP_ATOM_TABLE(X)                                                                                 \
    X(Accept, "Accept") X(Accept_Charset, "Accept-Charset") X(Accept_Encoding, "Accept-Encoding")          \
    X(Accept_Language, "Accept-Language") X(Accept_Ranges, "Accept-Ranges") X(Age, "Age")                  \
    X(Allow, "Allow") X(Authentication, "Authentication") X(Authorization, "Authorization")                \
    X(Cache_Control, "Cache-Control") X(Connection, "Connection") X(Content_Base, "Content-Base")          \
    X(Content_Encoding, "Content-Encoding") X(Content_Language, "Content-Language")                        \
    X(Content_Length, "Content-Length") X(Content_Location, "Content-Location")                            \
    X(Content_MD5, "Content-MD5") X(Content_Range, "Content-Range")                                        \
    X(Content_Transfer_Encoding, "Content-Transfer-Encoding") X(Content_Type, "Content-Type")              \
    X(Date, "Date") X(Derived_From, "Derived-From") X(ETag, "Etag") X(Expect, "Expect")                    \
    X(Expires, "Expires") X(From, "From") X(Forwarded, "Forwarded") X(Host, "Host")                        \
    X(If_Match, "If-Match") X(If_Match_Any, "If-Match-Any") X(If_Modified_Since, "If-Modified-Since")      \
    X(If_None_Match, "If-None-Match") X(If_None_Match_Any, "If-None-Match-Any") X(If_Range, "If-Range")    \
    X(If_Unmodified_Since, "If-Unmodified-Since") X(Keep_Alive, "Keep-Alive")                              \
    X(Last_Modified, "Last-Modified") X(Link, "Link") X(Location, "Location")                              \
    X(Max_Forwards, "Max-Forwards") X(Message_Id, "Message-Id") X(Mime, "Mime") X(Pragma, "Pragma")        \
    X(Vary, "Vary") X(Proxy_Authenticate, "Proxy-Authenticate")                                            \
    X(Proxy_Authorization, "Proxy-Authorization") X(Proxy_Connection, "Proxy-Connection")                  \
    X(Range, "Range") X(Referer, "Referer") X(Retry_After, "Retry-After") X(Server, "Server")              \
    X(TE, "TE") X(Title, "Title") X(Trailer, "Trailer") X(Transfer_Encoding, "Transfer-Encoding")          \
    X(Upgrade, "Upgrade") X(URI, "URI") X(User_Agent, "User-Agent") X(Version, "Version")                  \
    X(Warning, "Warning") X(WWW_Authenticate, "WWW-Authenticate") X(Set_Cookie, "Set-Cookie")              \
    X(Cookie, "Cookie") X(Content_Disposition, "Content-Disposition")                                      \
    X(X_Forwarded_For, "x-forwarded-for") X(X_Real_IP, "X-Real-IP")                                        \
    X(Sec_websocket_key, "sec-websocket-key") X(websocketVersion, "websocketVersion") X(origin, "origin")  \
    X(sec_websocket_origin, "sec-websocket-origin") X(sec_websocket_protocol, "sec-websocket-protocol")    \
    X(sec_websocket_extensions, "sec-websocket-extensions")                                                \
    X(Options, "OPTIONS") X(Head, "HEAD") X(Post, "POST") X(Put, "PUT") X(Get, "GET") X(Index, "INDEX")    \
    X(Delete, "DELETE") X(Trace, "TRACE") X(Connect, "CONNECT") X(M_Post, "M-POST")

class CHttpAtomList
{
public:
    static CHttpAtomList* Instance();

#define HTTP_ATOM_DECLARE(member, text) static const CHttpAtom member;
    HTTP_ATOM_TABLE(HTTP_ATOM_DECLARE)
#undef HTTP_ATOM_DECLARE

    // Text bytes of all names added at run time; past it nothing is added.
    static constexpr size_t kMaxAddedNameBytes = 64 * 1024;

    // The table's atom for the name, blanks trimmed and case ignored. An
    // unknown name is added when create is set and the table has room, else
    // gives an empty atom; an empty name gives an empty atom.
    CHttpAtom ResolveAtom(const std::string& name, BOOL create);
    // Puts the well-known names into the table, once.
    void CreateAtomTable();

    CHttpAtomList(const CHttpAtomList&) = delete;
    CHttpAtomList& operator=(const CHttpAtomList&) = delete;

private:
    friend class CSingletonT<CHttpAtomList>;
    CHttpAtomList();
    ~CHttpAtomList() = default;

    void CreateAtomTable_l();

    std::set<CHttpAtom> m_atoms;
    bool m_tableBuilt = false;
    // Texts of the names added at run time; the atoms point into them.
    std::vector<std::unique_ptr<char[]>> m_ownedTexts;
    size_t m_addedBytes = 0;
    bool m_warnedFull = false;
    CMutexWrapper m_lock;
};
