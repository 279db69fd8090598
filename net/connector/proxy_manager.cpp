/*
 * Chooses the proxy record for a connection and obtains the credentials that go with it.
 * GetProxyInfo tries the application record, then the getter slots, then the cache; a slot that
 * answers NEXT_NONE is marked done and passed over until ClearCacheProxy rewinds it or SetGetter
 * starts it anew. CreateProxyInfo keeps one shared record per proxy and points the cache cursor at
 * it, which makes it the fallback GetProxyInfo hands out. One recursive mutex guards this state,
 * but the methods here release their own hold on it before waiting for credentials or calling
 * observers.
 */
#include "net/connector/proxy_manager.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

#include "base/log_wrapper.h"
#include "net/connector/get_auth_info_by_upper_layer.h"
#include "net/connector/get_proxy_info_from_upper_layer.h"

namespace {

// The schemes an HTTP client can answer.
const char kBasicScheme[] = "Basic";
const char kDigestScheme[] = "Digest";

}  // namespace

CProxyManager* CProxyManager::Instance()
{
    return CSingletonT<CProxyManager>::Instance();
}

CProxyManager::CProxyManager()
{
    // The cache has to exist before the getters start, because CreateProxyInfo searches from the
    // element behind the null entry. A cursor equal to the size, here 1, means that no cached
    // record is selected.
    m_cacheProxies.emplace_back(nullptr);
    m_cacheCursor = m_cacheProxies.size();
    InitGetterArray();
}

CProxyManager::~CProxyManager()
{
    // The host getter's singleton is cleaned up before this one: forget it
    // without a release (its counting does nothing anyway).
    for (Slot& slot : m_getters) {
        // Looks at every slot, not just slot 0, since SetGetter can put the same getter elsewhere.
        // The other getters are released as usual when the slots are destroyed.
        if (slot.getter.Get() == m_hostGetter) {
            slot.getter.ParaInOut() = nullptr;
        }
    }
}

void CProxyManager::InitGetterArray()
{
    // Singletons are fetched before m_mutex is taken: their creation lock
    // comes first wherever both are held.
    IGetProxyInfo* const hostGetter = CGetProxyInfoFromUpperLayer::Instance();
    CLockObjT<CRecursiveMutexWrapper> lock(m_mutex);
    m_hostGetter = hostGetter;
    StartGetter_l(0, m_hostGetter, std::string());
    for (unsigned int slot = 1; slot < kGetterSlots; ++slot) {
        StartGetter_l(slot, nullptr, std::string());
    }
}

int CProxyManager::SetGetter(unsigned int slot, IGetProxyInfo* getter, const std::string& name)
{
    RV_ASSERT_RETURN(slot < kGetterSlots, RV_ERROR_INVALID_ARG);
    CLockObjT<CRecursiveMutexWrapper> lock(m_mutex);
    return StartGetter_l(slot, getter, name);
}

// Both callers hold m_mutex. The slot is filled before StartUp runs and emptied again if that
// fails, so a filled slot holds a getter that started. A null getter takes the failure path
// without a warning: emptying a slot returns RV_ERROR_NULL_POINTER, not RV_OK.
int CProxyManager::StartGetter_l(unsigned int slot, IGetProxyInfo* getter, const std::string& name)
{
    Slot& entry = m_getters[slot];
    entry.getter = getter;
    entry.done = false;
    const int rv = getter != nullptr ? getter->StartUp(name) : RV_ERROR_NULL_POINTER;
    if (RV_FAILED(rv)) {
        if (getter != nullptr) {
            RV_LOG_WARN_THIS("StartUp() failed! i=" << slot << " rv=" << rv);
        }
        entry.getter = nullptr;
        // An empty slot counts as done, so neither GetProxyInfo nor the probing loop in
        // ClearCacheProxy spends a turn on it.
        entry.done = true;
    }
    return rv;
}

int CProxyManager::SetApplicationProxy(const std::string& strProxyIP, WORD nPort, const std::string& strUsrName,
                                       const std::string& password)
{
    RV_ASSERT_RETURN(strProxyIP.length() > 0 && nPort > 0, RV_ERROR_FAILURE);
    RV_LOG_INFO_THIS("strProxyIP=" << strProxyIP << ", nPort=" << nPort << ", strUsrName=" << strUsrName);
    CLockObjT<CRecursiveMutexWrapper> lock(m_mutex);
    // A later call updates the same object in place, so whoever still holds a reference from
    // GetProxyInfo sees the new values too. No method of this class takes the record away again.
    if (!m_pApplicationSetting) {
        m_pApplicationSetting = new (std::nothrow) CHttpProxyInfo();
    }
    RV_ASSERT_RETURN(m_pApplicationSetting, RV_ERROR_NULL_POINTER);
    m_pApplicationSetting->Initialize(strProxyIP, nPort, CHttpProxyInfo::HTTP_PROXY);
    m_pApplicationSetting->SetUserName(strUsrName);
    m_pApplicationSetting->SetPasswd(password);
    return RV_OK;
}

BOOL CProxyManager::HaveProxy()
{
    CLockObjT<CRecursiveMutexWrapper> lock(m_mutex);
    // Tells that a source exists, not that it has a record: a getter that is already done still
    // counts.
    return m_pApplicationSetting || IsBrowerProxySet();
}

BOOL CProxyManager::IsBrowerProxySet()
{
    CLockObjT<CRecursiveMutexWrapper> lock(m_mutex);
    return std::any_of(std::begin(m_getters), std::end(m_getters),
                       [](const Slot& slot) { return slot.getter.Get() != nullptr; });
}

IGetProxyInfo::NextReturn CProxyManager::GetProxyInfo(const std::string& inHost, WORD inPort, CHttpProxyInfo*& out)
{
    RV_LOG_INFO_THIS("inHost=" << inHost << ", inPort=" << inPort);
    CLockObjT<CRecursiveMutexWrapper> lock(m_mutex);
    out = nullptr;
    // The application record hides getters and cache completely, and the destination plays no part
    // in the choice.
    if (m_pApplicationSetting) {
        RV_LOG_INFO_THIS("ip=" << m_pApplicationSetting->GetHostName() << ", port=" << m_pApplicationSetting->GetPort()
                               << ", user=" << m_pApplicationSetting->GetUserName());
        out = m_pApplicationSetting.Get();
        out->AddReference();
        return IGetProxyInfo::NEXT_OK;
    }
    for (Slot& slot : m_getters) {
        if (slot.done || slot.getter == nullptr) {
            continue;
        }
        const IGetProxyInfo::NextReturn answer = slot.getter->GetNextProxyInfo(inHost, inPort, out);
        // The slot stays open after an answer, so the next call asks the same getter first. Later
        // slots get their turn only once this one says NEXT_NONE.
        if (answer != IGetProxyInfo::NEXT_NONE) {
            return answer;
        }
        slot.done = true;
    }
    // The cursor is read but not moved here, so repeated calls give the same cached record. With
    // the null entry and one record the size is 2: cursor 1 yields the record, cursor 2 yields
    // NEXT_NONE.
    if (m_cacheCursor >= m_cacheProxies.size()) {
        return IGetProxyInfo::NEXT_NONE;
    }
    out = m_cacheProxies[m_cacheCursor].Get();
    if (out != nullptr) {
        out->AddReference();
    }
    return IGetProxyInfo::NEXT_OK;
}

int CProxyManager::ClearCacheProxy(const std::string& host, WORD port)
{
    CLockObjT<CRecursiveMutexWrapper> lock(m_mutex);
    // Deselects the cached record first; otherwise the fallback in GetProxyInfo would answer and
    // the getters would never be rewound.
    m_cacheCursor = m_cacheProxies.size();
    for (unsigned int i = 0; i < kGetterSlots; ++i) {
        if (m_getters[i].done) {
            continue;
        }
        CSmartPointer<CHttpProxyInfo> record;
        // One call walks all open slots and marks those without a record as done, so after
        // NEXT_NONE the remaining turns are skipped. The smart pointer drops the reference that
        // comes with a found record.
        if (GetProxyInfo(host, port, record.ParaOut()) != IGetProxyInfo::NEXT_NONE) {
            return RV_ERROR_FOUND;
        }
    }
    for (Slot& slot : m_getters) {
        // A getter whose Reset gives false stays done and is not asked again by GetProxyInfo.
        slot.done = slot.getter == nullptr || !slot.getter->Reset(host, port);
    }
    return RV_OK;
}

BOOL CProxyManager::CreateProxyInfo(const std::string& text, CHttpProxyInfo::PROXY_TYPE type, CHttpProxyInfo*& out)
{
    CLockObjT<CRecursiveMutexWrapper> lock(m_mutex);
    out = nullptr;
    // No proxy named: this succeeds with a null record and leaves the cursor where it was.
    if (text.empty()) {
        return TRUE;
    }
    CSmartPointer<CHttpProxyInfo> record(new (std::nothrow) CHttpProxyInfo());
    if (!record || RV_FAILED(record->Initialize(text, type))) {
        RV_LOG_ERROR_THIS("Init() failed!");
        return FALSE;
    }
    // A proxy of another type at the same address is another record: its
    // type decides how connections tunnel through it.
    const auto same = std::find_if(m_cacheProxies.begin() + 1, m_cacheProxies.end(),
                                   [&record, type](const CSmartPointer<CHttpProxyInfo>& cached) {
                                       return cached->GetProxyType() == type && cached->Equal(*record.Get());
                                   });
    if (same == m_cacheProxies.end()) {
        m_cacheProxies.push_back(record);
        m_cacheCursor = m_cacheProxies.size() - 1;
    } else {
        // The new record is dropped in favour of the cached one, which keeps credentials stored on
        // it earlier. With entries null, A, B, a request for A sets the cursor to 1.
        m_cacheCursor = static_cast<size_t>(same - m_cacheProxies.begin());
    }
    out = m_cacheProxies[m_cacheCursor].Get();
    out->AddReference();
    return TRUE;
}

int CProxyManager::AddObserver(IObserver* inObserver)
{
    RV_ASSERT_RETURN(inObserver, RV_ERROR_INVALID_ARG);
    CLockObjT<CRecursiveMutexWrapper> lock(m_mutex);
    // The list holds plain pointers without ownership, so an observer must be removed before it is
    // destroyed. A second registration is refused while the first is pending.
    if (std::find(m_observers.begin(), m_observers.end(), inObserver) != m_observers.end()) {
        return RV_ERROR_FOUND;
    }
    m_observers.push_back(inObserver);
    return RV_OK;
}

int CProxyManager::RemoveObserver(IObserver* inObserver)
{
    RV_ASSERT_RETURN(inObserver, RV_ERROR_INVALID_ARG);
    CLockObjT<CRecursiveMutexWrapper> lock(m_mutex);
    const auto found = std::find(m_observers.begin(), m_observers.end(), inObserver);
    if (found == m_observers.end()) {
        return RV_ERROR_NOT_FOUND;
    }
    m_observers.erase(found);
    return RV_OK;
}

void CProxyManager::OnObserve(const char* inTopic, void* /*inData*/)
{
    RV_ASSERT(!strcmp(inTopic, "HttpProxyInfoGetterFile"));
    std::vector<IObserver*> observers;
    {
        CLockObjT<CRecursiveMutexWrapper> lock(m_mutex);
        // Works on a copy because RemoveObserver erases from the list during the loop. An observer
        // that registers again from its callback is not in the copy and waits for the next
        // announcement.
        observers = m_observers;
    }
    // Removed first, so each registration is told once; one removed in the
    // meantime is skipped.
    for (IObserver* observer : observers) {
        if (RemoveObserver(observer) == RV_OK) {
            observer->OnObserve("HttpProxyManager", nullptr);
        }
    }
}

IGetAuthInfo::GETTER_RESULT CProxyManager::GetAuthInfoFromDialog(const std::string& challenge,
                                                                 CHttpProxyInfo* inProxyInfo, IObserver* observer)
{
    RV_ASSERT_RETURN(inProxyInfo, IGetAuthInfo::GETTER_FAILED);
    const std::string scheme = GetSchemeFromChallenge(challenge);
    // Scheme names are compared without regard to case, so "basic" passes; any other scheme fails
    // before a getter is asked.
    if (strcasecmp(scheme.c_str(), kBasicScheme) != 0 && strcasecmp(scheme.c_str(), kDigestScheme) != 0) {
        RV_ASSERT(FALSE);
        return IGetAuthInfo::GETTER_FAILED;
    }
    // Fetched before m_mutex is taken, as in InitGetterArray.
    IGetAuthInfo* const upperGetter = CGetAuthInfoByUpperLayer::Instance();
    IGetAuthInfo* getter = nullptr;
    {
        CLockObjT<CRecursiveMutexWrapper> lock(m_mutex);
        // A getter installed through SetHttpAuthInfoGetter takes precedence; the application's one
        // only fills a null.
        if (m_authGetter == nullptr) {
            m_authGetter = upperGetter;
        }
        getter = m_authGetter;
    }
    if (getter == nullptr) {
        RV_LOG_ERROR_THIS("can't init dialog.");
        return IGetAuthInfo::GETTER_FAILED;
    }
    // No lock while the getter waits: other connections keep getting records.
    std::string user;
    std::string password;
    const IGetAuthInfo::GETTER_RESULT result =
        getter->GetAuthInfoBlocked(AuthRequestText(challenge, *inProxyInfo), 0, user, password, observer);
    switch (result) {
    case IGetAuthInfo::GETTER_GIVEN:
        RV_LOG_INFO_THIS("user inputted the name and password.");
        // Only this result touches the record; after the others it keeps the credentials it had.
        inProxyInfo->SetUserName(user);
        inProxyInfo->SetPasswd(password);
        break;
    case IGetAuthInfo::GETTER_INTERRUPTED:
        RV_LOG_WARN_THIS("user interepted the dialog.");
        break;
    case IGetAuthInfo::GETTER_CANCELLED:
        RV_LOG_WARN_THIS("user canneled the dialog.");
        break;
    default:
        break;
    }
    return result;
}

std::string CProxyManager::GetSchemeFromChallenge(const std::string& challenge)
{
    // Without a blank, find gives npos and the whole text is the scheme. A leading blank gives an
    // empty scheme, which GetAuthInfoFromDialog refuses.
    return challenge.substr(0, challenge.find(' '));
}

std::string CProxyManager::AuthRequestText(const std::string& challenge, const CHttpProxyInfo& proxy)
{
    std::string text = proxy.GetHostName() + ':' + std::to_string(proxy.GetPort()) + '\n';
    std::string lower(challenge);
    // Lowered byte by byte, so positions found in the copy also fit the challenge, from which the
    // realm is cut with its case intact. The unsigned char parameter keeps bytes above 127 from
    // reaching tolower as negative values.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    static const char kRealm[] = "realm=";
    const size_t found = lower.rfind(kRealm);
    if (found == std::string::npos) {
        return text;
    }
    // For Basic realm="Corp Net" the key is found at 6, begin becomes 12 and, past the quote, 13;
    // the closing quote at 21 leaves the 8 characters of Corp Net. A challenge that ends right
    // after the equals sign gives an empty realm.
    size_t begin = found + sizeof(kRealm) - 1;
    const bool quoted = begin < challenge.size() && challenge[begin] == '"';
    if (quoted) {
        ++begin;
    }
    // A quoted realm may hold blanks and commas; a bare one ends at either.
    const size_t end = challenge.find_first_of(quoted ? "\"" : "\" ,", begin);
    return text + challenge.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

IGetAuthInfo* CProxyManager::GetHttpAuthInfoGetter()
{
    CLockObjT<CRecursiveMutexWrapper> lock(m_mutex);
    return m_authGetter;
}

void CProxyManager::SetHttpAuthInfoGetter(IGetAuthInfo* getter)
{
    CLockObjT<CRecursiveMutexWrapper> lock(m_mutex);
    // Not owned: the getter must outlive requests already running, which use their own copy of the
    // pointer without the lock. Null lets the next request install the application's getter again.
    m_authGetter = getter;
}
