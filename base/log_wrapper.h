// The process-wide logger. Lines are built at the call site by a CRecorder
// over a 4096-byte stack buffer and written to the platform log; any thread
// may log at any time.
#pragma once

#include <atomic>
#include <string>

#include "base/mutex_wrapper.h"
#include "base/types.h"

class CLogWrapper
{
public:
    enum { kLevelError = 0, kLevelWarning = 1, kLevelInfo = 2, kLevelDebug = 3 };
    enum Ordix { HEX = 0, DECIMAL = 1 };

    // Builds one line in caller memory; the last 64 bytes are never written,
    // so the text stays zero-terminated and overlong lines are cut.
    class CRecorder
    {
    public:
        CRecorder(char* buffer, unsigned long size);
        virtual ~CRecorder() = default;
        CRecorder(const CRecorder&) = delete;
        CRecorder& operator=(const CRecorder&) = delete;

        void reset();
        void Advance(const char* text);
        bool GetHexFlag() const { return m_hex; }
        void SetHexFlag(unsigned char hex) { m_hex = hex != 0; }

        CRecorder& operator<<(const char* text);
        CRecorder& operator<<(const std::string& text);
        CRecorder& operator<<(const void* pointer);
        CRecorder& operator<<(char value);
        CRecorder& operator<<(unsigned char value);
        CRecorder& operator<<(unsigned short value);
        CRecorder& operator<<(int value);
        CRecorder& operator<<(unsigned int value);
        CRecorder& operator<<(long value);
        CRecorder& operator<<(unsigned long value);
        CRecorder& operator<<(long long value);
        CRecorder& operator<<(unsigned long long value);
        CRecorder& operator<<(float value);
        CRecorder& operator<<(double value);
        CRecorder& operator<<(Ordix radix);

        operator char*() const { return m_buffer; }

    private:
        // Formats with the decimal or the hex form, then clears the hex flag.
        template <class T>
        CRecorder& AppendInteger(const char* decimal, const char* hex, T value);

        char* m_buffer;
        unsigned long m_size;
        unsigned long m_used = 0;
        bool m_hex = false;
    };

    static CLogWrapper* Instance();
    static void Destroy();

    void WriteLog(unsigned int level, unsigned int module, const char* text);
    void SetLogLevel(int level) { m_level.store(static_cast<unsigned int>(level), std::memory_order_relaxed); }
    int RegisterModule(unsigned int module, const char* name);

    // Reads `key` of the logger's setup section: a text ending in "TRUE"
    // (any case) gives true and, in `value` (64 bytes), what stands before
    // its separator and the word; a text of under 4 characters gives true
    // and an empty value; any other text gives false.
    bool GetLogSetting(char* key, char* value);
    // The run folder's "logs" folder, created when missing.
    char* GetLogDir();
    // Creates (with `file` null, once) or replaces (`file` is the info or the
    // error file) the log files, named for the day, a sequence number 0..400
    // and the process id; always true.
    bool CreateLogFile(void* file, unsigned char flag);

    virtual ~CLogWrapper() = default;
    CLogWrapper(const CLogWrapper&) = delete;
    CLogWrapper& operator=(const CLogWrapper&) = delete;

private:
    static constexpr unsigned int kDefaultLevel = 8;
    static constexpr unsigned int kModuleLimit = 16;
    static constexpr int kNameSize = 64;
    static constexpr int kMaxSequence = 400;
    static constexpr int kLinesPerFlush = 1;
    static constexpr unsigned long kMaxFileSize = 52428800;
    static constexpr const char* kSettingSection = "log";

    CLogWrapper();

    static std::atomic<CLogWrapper*> s_rtLog;

    std::atomic<unsigned int> m_level{kDefaultLevel};
    unsigned int m_moduleLimit = kModuleLimit;
    char m_moduleNames[kModuleLimit + 1][kNameSize] = {};

    // The log files; created at construction, guarded by m_fileMutex.
    CRecursiveMutexWrapper m_fileMutex;
    void* m_infoFile = nullptr;
    void* m_errorFile = nullptr;
    int m_pid;
    int m_infoSequence = 0;
    int m_errorSequence = 0;
    int m_day;
    int m_month;
};

// Cuts a compiler's pretty signature down to the qualified method name.
std::string methodName(const std::string& prettyFunction);

#define RV_LOG_LINE_(level, prefix, x)                                                             \
    do {                                                                                           \
        char rvLogBuffer_[4096];                                                                   \
        CLogWrapper::CRecorder rvRecorder_(rvLogBuffer_, sizeof(rvLogBuffer_));                    \
        rvRecorder_ prefix << "[" << methodName(__PRETTY_FUNCTION__) << ":" << __LINE__ << "]["    \
                           << x << "]";                                                            \
        CLogWrapper::Instance()->WriteLog(level, 0, rvRecorder_);                                  \
    } while (0)

#define RV_LOG_THIS_PREFIX_ << "[this=" << static_cast<const void*>(this) << "]"

#define RV_LOG_ERROR(x) RV_LOG_LINE_(CLogWrapper::kLevelError, , x)
#define RV_LOG_WARN(x) RV_LOG_LINE_(CLogWrapper::kLevelWarning, , x)
#define RV_LOG_INFO(x) RV_LOG_LINE_(CLogWrapper::kLevelInfo, , x)
#define RV_LOG_ERROR_THIS(x) RV_LOG_LINE_(CLogWrapper::kLevelError, RV_LOG_THIS_PREFIX_, x)
#define RV_LOG_WARN_THIS(x) RV_LOG_LINE_(CLogWrapper::kLevelWarning, RV_LOG_THIS_PREFIX_, x)
#define RV_LOG_INFO_THIS(x) RV_LOG_LINE_(CLogWrapper::kLevelInfo, RV_LOG_THIS_PREFIX_, x)
// Per-picture or per-packet detail.
#define RV_LOG_DEBUG_THIS(x) RV_LOG_LINE_(CLogWrapper::kLevelDebug, RV_LOG_THIS_PREFIX_, x)

// Assertions log and let execution go on. RV_ASSERT_FAILED writes the line
// for a check the caller made itself, naming it by text.
#define RV_ASSERT_FAILED(text) \
    RV_LOG_LINE_(CLogWrapper::kLevelError, , __FILE__ << ":" << __LINE__ << " Assert failed: " << text)

#define RV_ASSERT(expr)         \
    do {                        \
        if (!(expr)) {          \
            RV_ASSERT_FAILED(#expr); \
        }                       \
    } while (0)

#define RV_ASSERT_RETURN(expr, rv) \
    do {                           \
        if (!(expr)) {             \
            RV_ASSERT_FAILED(#expr);  \
            return rv;             \
        }                          \
    } while (0)

#define RV_ASSERT_RETURN_VOID(expr) \
    do {                            \
        if (!(expr)) {              \
            RV_ASSERT_FAILED(#expr);   \
            return;                 \
        }                           \
    } while (0)
