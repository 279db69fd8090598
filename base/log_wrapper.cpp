/*
 * Holds the process-wide logger, the recorder that builds message text, and the handling of the
 * log files. Text is streamed into a CRecorder over a fixed buffer, and WriteLog filters a
 * finished message by level and module before passing it to hilog. Instance creates the logger on
 * first use; its constructor opens an info file and an error file through the log file registry.
 * Calling CreateLogFile with one of those handles replaces that file with the next in its
 * sequence.
 */
#include "base/log_wrapper.h"

#include <hilog/log.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "base/config_reader.h"
#include "base/log_file_mgr.h"

namespace {

constexpr unsigned int kLogDomain = 0x3200;
constexpr const char* kLogTag = "TarnSDK";
// hilog hides arguments that are not marked public, so each placeholder carries the mark.
constexpr const char* kLogFormat = "RAVLO level=%{public}d,logModule=%{public}d,message=%{public}s!";
constexpr unsigned long kRecorderReserve = 64;

tm LocalDate()
{
    const time_t now = time(nullptr);
    tm local;
    localtime_r(&now, &local);
    return local;
}

// The path of the next log file of a kind; advances the kind's sequence
// number, which runs from 0 to `maxSequence`.
std::string NextLogFilePath(const char* dir, const char* kind, const tm& day, int pid, int& sequence, int maxSequence)
{
    char path[2048];
    snprintf(path, sizeof(path), "%s/%s_%s_%04d%02d%02d_%d.%d.log", dir, CConfigReader::GetProcessName(), kind,
             day.tm_year + 1900, day.tm_mon + 1, day.tm_mday, sequence, pid);
    // With a maximum of 3 the numbers run 0, 1, 2, 3, 0. After the wrap a path of the same day
    // comes up again, and opening it truncates the older file.
    sequence = sequence >= maxSequence ? 0 : sequence + 1;
    return path;
}

}  // namespace

std::atomic<CLogWrapper*> CLogWrapper::s_rtLog{nullptr};

CLogWrapper::CRecorder::CRecorder(char* buffer, unsigned long size) : m_buffer(buffer), m_size(size)
{
    reset();
}

void CLogWrapper::CRecorder::reset()
{
    m_used = 0;
    m_hex = false;
    // Advance copies no terminator, so the text ends properly only because the whole buffer starts
    // as zeros.
    std::memset(m_buffer, 0, m_size);
}

void CLogWrapper::CRecorder::Advance(const char* text)
{
    // The last 64 bytes stay free of text, and this test keeps the subtraction below from
    // wrapping. In a 256-byte buffer with 190 used, room is 2: "hello" adds "he", and later text
    // adds nothing.
    if (text == nullptr || m_size < m_used + kRecorderReserve) {
        return;
    }
    const unsigned long room = m_size - m_used - kRecorderReserve;
    const unsigned long length = std::min<unsigned long>(std::strlen(text), room);
    std::memcpy(m_buffer + m_used, text, length);
    m_used += length;
}

// The value goes to snprintf as a variable argument, so both formats must match T exactly. Hex
// lasts for one integer: after HEX, 255 prints as ff and the next 255 as 255.
template <class T>
CLogWrapper::CRecorder& CLogWrapper::CRecorder::AppendInteger(const char* decimal, const char* hex, T value)
{
    char digits[128] = {};
    std::snprintf(digits, sizeof(digits), m_hex ? hex : decimal, value);
    Advance(digits);
    m_hex = false;
    return *this;
}

CLogWrapper::CRecorder& CLogWrapper::CRecorder::operator<<(const char* text)
{
    Advance(text);
    return *this;
}

CLogWrapper::CRecorder& CLogWrapper::CRecorder::operator<<(const std::string& text)
{
    Advance(text.c_str());
    return *this;
}

CLogWrapper::CRecorder& CLogWrapper::CRecorder::operator<<(const void* pointer)
{
    char digits[128] = {};
    // Pointers are always in hex and leave a pending HEX in place for the next integer.
    std::snprintf(digits, sizeof(digits), "0x%llx", static_cast<long long>(reinterpret_cast<intptr_t>(pointer)));
    Advance(digits);
    return *this;
}

CLogWrapper::CRecorder& CLogWrapper::CRecorder::operator<<(char value)
{
    // A character is recorded as its number: 'A' becomes 65.
    return *this << static_cast<int>(value);
}

CLogWrapper::CRecorder& CLogWrapper::CRecorder::operator<<(unsigned char value)
{
    return *this << static_cast<int>(value);
}

CLogWrapper::CRecorder& CLogWrapper::CRecorder::operator<<(unsigned short value)
{
    return *this << static_cast<int>(value);
}

CLogWrapper::CRecorder& CLogWrapper::CRecorder::operator<<(int value)
{
    return AppendInteger("%d", "%x", value);
}

CLogWrapper::CRecorder& CLogWrapper::CRecorder::operator<<(unsigned int value)
{
    return AppendInteger("%u", "%x", value);
}

CLogWrapper::CRecorder& CLogWrapper::CRecorder::operator<<(long value)
{
    return AppendInteger("%ld", "%lx", value);
}

CLogWrapper::CRecorder& CLogWrapper::CRecorder::operator<<(unsigned long value)
{
    return AppendInteger("%lu", "%lx", value);
}

CLogWrapper::CRecorder& CLogWrapper::CRecorder::operator<<(long long value)
{
    return AppendInteger("%lld", "%llx", value);
}

CLogWrapper::CRecorder& CLogWrapper::CRecorder::operator<<(unsigned long long value)
{
    return AppendInteger("%llu", "%llx", value);
}

CLogWrapper::CRecorder& CLogWrapper::CRecorder::operator<<(float value)
{
    return *this << static_cast<double>(value);
}

CLogWrapper::CRecorder& CLogWrapper::CRecorder::operator<<(double value)
{
    char digits[128] = {};
    std::snprintf(digits, sizeof(digits), "%f", value);
    Advance(digits);
    return *this;
}

CLogWrapper::CRecorder& CLogWrapper::CRecorder::operator<<(Ordix radix)
{
    m_hex = radix == HEX;
    return *this;
}

// Nothing called from here may log: the logger does not exist yet.
CLogWrapper::CLogWrapper() : m_pid(getpid())
{
    const tm today = LocalDate();
    // Set before CreateLogFile, which compares them with the current date to detect a new day.
    m_day = today.tm_mday;
    m_month = today.tm_mon + 1;
    CreateLogFile(nullptr, 0);
}

// Created on first use; creation is serialised so that threads logging for
// the first time at once still share one logger.
CLogWrapper* CLogWrapper::Instance()
{
    // Pairs with the release store below, so a thread that sees the pointer also sees the finished
    // object.
    CLogWrapper* logger = s_rtLog.load(std::memory_order_acquire);
    if (logger != nullptr) {
        return logger;
    }
    static std::mutex creation;
    std::lock_guard<std::mutex> lock(creation);
    // Another thread may have created the logger while this one waited. The mutex already orders
    // the two, so a relaxed load is enough.
    logger = s_rtLog.load(std::memory_order_relaxed);
    if (logger == nullptr) {
        logger = new CLogWrapper();
        s_rtLog.store(logger, std::memory_order_release);
        // Exit handlers run in reverse order of registration. The constructor has already built
        // the file registry by opening the logs, so the logger is destroyed before it.
        std::atexit(&CLogWrapper::Destroy);
    }
    return logger;
}

void CLogWrapper::Destroy()
{
    // The pointer is cleared before the delete, so a second call deletes null, which does nothing.
    delete s_rtLog.exchange(nullptr);
}

void CLogWrapper::WriteLog(unsigned int level, unsigned int module, const char* text)
{
    // A higher number is less important: with m_level at 2, level 3 is dropped and level 2 passes.
    // hilog receives every message as LOG_INFO; the real level travels in the text.
    if (level > m_level.load(std::memory_order_relaxed) || module > m_moduleLimit) {
        return;
    }
    OH_LOG_Print(LOG_APP, LOG_INFO, kLogDomain, kLogTag, kLogFormat, level, module, text);
}

int CLogWrapper::RegisterModule(unsigned int module, const char* name)
{
    if (module == 0 || module > m_moduleLimit) {
        return RV_ERROR_INVALID_ARG;
    }
    // The module number is the index itself, and 0 is refused. A long name is cut to kNameSize - 1
    // characters; a null name is stored as empty.
    std::snprintf(m_moduleNames[module], kNameSize, "%s", name != nullptr ? name : "");
    return RV_OK;
}

std::string methodName(const std::string& prettyFunction)
{
    const size_t paren = prettyFunction.find('(');
    if (paren == std::string::npos) {
        return prettyFunction;
    }
    const size_t blank = prettyFunction.rfind(' ', paren);
    if (blank == std::string::npos) {
        return prettyFunction.substr(0, paren);
    }
    // Keeps what lies between the last blank before the first parenthesis and that parenthesis. In
    // "int CFoo::Bar(int)" these are at 3 and 13, so 9 characters from 4 give "CFoo::Bar".
    return prettyFunction.substr(blank + 1, paren - blank - 1);
}

// Splits a setting made of a value, one separator character and a final TRUE in any case.
// "name,TRUE" has 9 characters, so the first 4 are copied and the result is true. Other endings
// give false. A text under 4 characters, such as a missing setting, gives true with an empty
// value. The caller's buffer must hold kNameSize bytes.
bool CLogWrapper::GetLogSetting(char* key, char* value)
{
    char text[kNameSize] = {};
    CConfigReader::ReadStringFromConfigFile(kSettingSection, key, nullptr, text, sizeof(text));
    memset(value, 0, kNameSize);
    const size_t length = strlen(text);
    if (length < 4) {
        return true;
    }
    if (strcasecmp(text + length - 4, "TRUE") != 0) {
        return false;
    }
    if (length > 4) {
        memcpy(value, text, length - 5);
    }
    return true;
}

char* CLogWrapper::GetLogDir()
{
    static char s_logDir[2048];
    snprintf(s_logDir, sizeof(s_logDir), "%s/logs", CConfigReader::GetProcRunHome());
    // The result is ignored because the directory usually exists already. Only the last level is
    // created. The returned static buffer is overwritten by the next call.
    mkdir(s_logDir, 0755);
    return s_logDir;
}

// A null handle opens both files, unless an info file is already open. The info or error handle
// replaces just that file, and any other handle is closed with nothing opened in its place.
bool CLogWrapper::CreateLogFile(void* file, unsigned char flag)
{
    CLockObjT<CRecursiveMutexWrapper> lock(m_fileMutex);
    if (file == nullptr && m_infoFile != nullptr) {
        return true;
    }
    const char* dir = GetLogDir();
    const tm today = LocalDate();
    // The month is compared too, so the same day number a month later still counts as new. Both
    // sequences then restart at 0.
    if (today.tm_mday != m_day || today.tm_mon + 1 != m_month) {
        m_day = today.tm_mday;
        m_month = today.tm_mon + 1;
        m_infoSequence = m_errorSequence = 0;
    }

    std::string infoPath;
    std::string errorPath;
    if (file == nullptr || file == m_infoFile) {
        infoPath = NextLogFilePath(dir, "info", today, m_pid, m_infoSequence, kMaxSequence);
    }
    if (file == nullptr || file == m_errorFile) {
        errorPath = NextLogFilePath(dir, "error", today, m_pid, m_errorSequence, kMaxSequence);
    }
    if (file != nullptr) {
        // This destroys the object behind the handle; the matching member keeps the old address
        // until the open below replaces it.
        CloseLogDev(file);
    }
    if (!infoPath.empty()) {
        m_infoFile = OpenLogDev(infoPath.c_str(), kMaxFileSize, flag);
    }
    if (!errorPath.empty()) {
        m_errorFile = OpenLogDev(errorPath.c_str(), kMaxFileSize, flag);
    }
    // Reaches only files without settings, so the one that was not replaced keeps its buffered
    // lines.
    RefreshLogSettings(kMaxFileSize, kLinesPerFlush);
    return true;
}
