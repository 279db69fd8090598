// Host stand-in for the platform log service: formats a line and writes it
// to stderr (or the file named by STROVIK_LOG_FILE) and to a callback.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    LOG_APP = 0,
} LogType;

typedef enum {
    LOG_DEBUG = 3,
    LOG_INFO = 4,
    LOG_WARN = 5,
    LOG_ERROR = 6,
    LOG_FATAL = 7,
} LogLevel;

// Receives every line on the writing thread; msg is the formatted text.
typedef void (*LogCallback)(const LogType type, const LogLevel level, const unsigned int domain,
                            const char* tag, const char* msg);

// fmt may mark arguments "%{public}d" / "%{private}s": the marks are dropped.
int OH_LOG_Print(LogType type, LogLevel level, unsigned int domain, const char* tag, const char* fmt, ...);

// Installs (or, with null, removes) the callback.
void OH_LOG_SetCallback(LogCallback callback);

#ifdef __cplusplus
}
#endif
