// The library's folders and its setup file, found without any call from the
// application:
// - the run folder: the folder named by QZ_RUN_HOME when it is set, else the
//   executable's folder, else "/tmp"; found once and kept;
// - the setup file "conf/setup.cfg" under it, read again by every getter (it
//   is read rarely, at object set-up): section and key names are compared
//   without case, a getter takes the first matching key of the first section
//   of that name;
// - writes collect in memory until Save rewrites the file; they are meant
//   for one thread.
#pragma once

#include "base/export.h"
#include "base/types.h"

class CConfigReader
{
public:
    static char* GetProcRunHome();
    // Names the environment variable that gives the run folder; only a call
    // before the run folder is first needed has an effect.
    static const char* SetHomeEvn(const char* name);
    // Writes the setup file's path into `path` (512 bytes); empty when the
    // path would not fit.
    static void GetConfigFileName(char* path);
    // The executable as the process was started (first word of its command
    // line), and the part of it after the last '/' ("defproc" without one).
    static char* GetEexecName();
    static char* GetProcessName();

    // Cuts " \t\r\n" off the end in place; returns the first other character.
    static char* TrimString(char* s);
    static BOOL IsCommentLine(char* line);

    static BOOL ReadConfigFile(const char* section, const char* key, char* value, DWORD size);
    static int ReadIntFromConfigFile(const char* section, const char* key, int def);
    // Fills `value` with the found value or `def`; returns the length it
    // holds, 0 when neither (then `value` is untouched).
    static DWORD ReadStringFromConfigFile(const char* section, const char* key, const char* def, char* value,
                                          DWORD size);

    static DWORD GetStringParam(const char* section, const char* key, char* value, DWORD size, const char* def);
    static int GetIntParam(const char* section, const char* key, int def);
    static WORD GetWordParam(const char* section, const char* key, WORD def);
    static DWORD GetDWordParam(const char* section, const char* key, DWORD def);
    // TRUE for "true" (any case) or "1", FALSE for any other value, `def`
    // when the key is missing or empty.
    static BOOL GetBOOLParam(const char* section, const char* key, BOOL def);
    static long long GetLongLongParam(const char* section, const char* key, long long def);

    static BOOL WriteStringParam(const char* section, const char* key, const char* value);
    static BOOL WriteDWORDParam(const char* section, const char* key, DWORD value);
    static BOOL WriteBOOLParam(const char* section, const char* key, BOOL value);
    static BOOL WriteLongLongParam(const char* section, const char* key, long long value);
    // Rewrites the setup file from the collected writes (and what the file
    // held when the first write came).
    static void Save();
    static BOOL Clear();
};

// The record folder (`cache` FALSE): [general] recordpath, else QZ_RECORD_HOME,
// else "/tmp/". The recorded-session cache folder (`cache` TRUE): QZ_CACHE_HOME,
// else the run folder's "cache/recordplay", created when missing. Both end in
// '/' and are found once.
STROVIK_EXTERN_C char* GetRPHome(BOOL cache);
