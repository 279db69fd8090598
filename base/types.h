// Scalar types and result codes shared by every layer of the library.
#pragma once

#include <pthread.h>
#include <cstdint>

typedef uint8_t BOOL;
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

typedef uint8_t BYTE;
typedef BYTE* LPBYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef long long LONGLONG;
typedef unsigned long long ULONGLONG;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef char* LPSTR;
typedef const char* LPCSTR;

// Field widths of the flash formats (FLV, AMF, RTMP); UI24 carries 24 bits.
typedef uint8_t UI8;
typedef uint16_t UI16;
typedef uint32_t UI24;
typedef uint32_t UI32;

typedef int32_t OS_HANDLE;
#define OS_INVALID_HANDLE (-1)
typedef pthread_t OS_THREAD_ID;

// Flag-word tests.
#define OS_BIT_ENABLED(word, bit) (((word) & (bit)) != 0)
#define OS_BIT_DISABLED(word, bit) (((word) & (bit)) == 0)

// Results are 32-bit integers: 0 is success, anything else a code below.
#define RV_OK 0
#define RV_SUCCEEDED(rv) ((rv) == RV_OK)
#define RV_FAILED(rv) ((rv) != RV_OK)

#define RV_ERROR_BASE 10000
#define RV_ERROR_FAILURE (RV_ERROR_BASE + 1)
#define RV_ERROR_NOT_INITIALIZED (RV_ERROR_BASE + 2)
#define RV_ERROR_ALREADY_INITIALIZED (RV_ERROR_BASE + 3)
#define RV_ERROR_NOT_IMPLEMENTED (RV_ERROR_BASE + 4)
#define RV_ERROR_NULL_POINTER (RV_ERROR_BASE + 5)
#define RV_ERROR_UNEXPECTED (RV_ERROR_BASE + 6)
#define RV_ERROR_OUT_OF_MEMORY (RV_ERROR_BASE + 7)
#define RV_ERROR_INVALID_ARG (RV_ERROR_BASE + 8)
#define RV_ERROR_NOT_AVAILABLE (RV_ERROR_BASE + 9)
#define RV_ERROR_WOULD_BLOCK (RV_ERROR_BASE + 10)
#define RV_ERROR_NOT_FOUND (RV_ERROR_BASE + 11)
#define RV_ERROR_FOUND (RV_ERROR_BASE + 12)
#define RV_ERROR_PARTIAL_DATA (RV_ERROR_BASE + 13)
#define RV_ERROR_TIMEOUT (RV_ERROR_BASE + 14)
#define RV_ERROR_INVALID_STATE (RV_ERROR_BASE + 15)
#define RV_ERROR_FILE_OPEN (RV_ERROR_BASE + 17)
// Input that cannot be decoded: a refused or malformed message or tag header.
#define RV_ERROR_PARSE_FAILED (RV_ERROR_BASE + 18)

// Reasons a connection failed or ended.
#define RV_ERROR_NETWORK_BASE 20000
#define RV_ERROR_NETWORK_SOCKET_ERROR (RV_ERROR_NETWORK_BASE + 1)
#define RV_ERROR_NETWORK_DNS_FAILURE (RV_ERROR_NETWORK_BASE + 2)
#define RV_ERROR_NETWORK_CONNECT_ERROR (RV_ERROR_NETWORK_BASE + 4)
#define RV_ERROR_NETWORK_CONNECT_TIMEOUT (RV_ERROR_NETWORK_BASE + 5)
// The route refused in a way that trying it again will not mend: an HTTP
// proxy answered with a 5xx status, or the user gave no credentials.
#define RV_ERROR_NETWORK_ROUTE_REFUSED (RV_ERROR_NETWORK_BASE + 7)
// A proxied connect found no proxy after waiting for the proxy settings.
#define RV_ERROR_NETWORK_PROXY_NOT_FOUND (RV_ERROR_NETWORK_BASE + 8)
#define RV_ERROR_NETWORK_SOCKET_CLOSE (RV_ERROR_NETWORK_BASE + 12)
#define RV_ERROR_NETWORK_UNKNOWN_STATUS (RV_ERROR_NETWORK_BASE + 14)
