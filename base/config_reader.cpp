/*
 * Finds the program's run folder and setup file, and reads and writes the settings in that file.
 * Reads and writes take separate paths: a getter scans the file on disk at each call, while writes
 * go into s_configure_mgr, which is loaded from the file at the first write and dropped by Save.
 * The getters therefore do not see a written value until Save has run. Typed getters convert what
 * ReadConfigFile finds, and typed writers turn their value into text for WriteStringParam. Folders
 * and the executable's name are worked out once and kept in static storage, so the returned
 * pointers outlive the call.
 */
#include "base/config_reader.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "base/configure_mgr.h"
#include "base/log_wrapper.h"
#include "base/setup_file_parser.h"

// Nothing here may log while the logger is being built: the logger asks for
// the run folder and the process name from its constructor.
namespace {

constexpr size_t kEnvNameSize = 512;
constexpr size_t kRunHomeSize = 1024;
constexpr size_t kConfigPathSize = 512;
constexpr size_t kExecNameSize = 512;
constexpr size_t kNumberSize = 64;
const char kBlanks[] = " \t\r\n";
const char kSetupFile[] = "conf/setup.cfg";

// Holds the variable's name, not its value; SetHomeEvn replaces it.
char s_env[kEnvNameSize] = "QZ_RUN_HOME";
char s_run_home[kRunHomeSize];
std::once_flag s_runHomeOnce;
char s_exec_name[kExecNameSize];
std::once_flag s_execNameOnce;
std::unique_ptr<CConfigureMgr> s_configure_mgr;

// A variable that is set and not empty.
const char* GetEnv(const char* name)
{
    const char* value = getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

std::string WithoutTrailingSlash(std::string path)
{
    if (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

std::string WithTrailingSlash(std::string path)
{
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    return path;
}

// Copies text and its terminator only when both fit.
bool CopyIfFits(const std::string& text, char* out, size_t size)
{
    // Equal sizes are refused too, because the terminator needs a byte: a 512-byte buffer takes at
    // most 511 characters. A refusal leaves out untouched.
    if (text.size() >= size) {
        return false;
    }
    memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

std::string ExecutableFolder()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path));
    // readlink adds no terminator and cuts a long path silently, so a result that fills the buffer
    // counts as a failure.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof(path)) {
        return std::string();
    }
    const std::string exe(path, static_cast<size_t>(length));
    const size_t slash = exe.rfind('/');
    // An executable directly under the root, such as "/app", gives an empty folder, which
    // GetProcRunHome passes over.
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

std::string ConfigFilePath()
{
    char path[kConfigPathSize];
    CConfigReader::GetConfigFileName(path);
    return path;
}

// Parses a leading decimal number; false when the text does not start with one.
bool ParseNumber(const char* text, long long& number)
{
    char* end = nullptr;
    // strtoll reports overflow only through errno and does not reset it, hence the clearing.
    // "12abc" gives 12, while "abc" fails because end stays at text.
    errno = 0;
    number = strtoll(text, &end, 10);
    return end != text && errno == 0;
}

}  // namespace

char* CConfigReader::GetProcRunHome()
{
    // Concurrent first callers wait here until the buffer is filled; it is not changed afterwards,
    // so reading it needs no lock.
    std::call_once(s_runHomeOnce, [] {
        const char* env = GetEnv(s_env);
        // A value of "/" becomes empty once its slash is cut, so it falls through to the
        // executable's folder.
        if (env != nullptr && CopyIfFits(WithoutTrailingSlash(env), s_run_home, kRunHomeSize) &&
            s_run_home[0] != '\0') {
            return;
        }
        const std::string folder = ExecutableFolder();
        if (!folder.empty() && access(folder.c_str(), F_OK) == 0 && CopyIfFits(folder, s_run_home, kRunHomeSize)) {
            return;
        }
        strcpy(s_run_home, "/tmp");
    });
    return s_run_home;
}

const char* CConfigReader::SetHomeEvn(const char* name)
{
    // A null name only asks for the current one.
    if (name != nullptr) {
        snprintf(s_env, sizeof(s_env), "%s", name);
    }
    return s_env;
}

void CConfigReader::GetConfigFileName(char* path)
{
    std::string file = WithTrailingSlash(GetProcRunHome()) + kSetupFile;
    const char* env = GetEnv(s_env);
    // GetProcRunHome keeps its first answer, while the variable is read afresh here, so the two
    // folders can differ. The variable's folder is tried only when the run folder has no setup
    // file, and the second path is not checked for existence.
    if (access(file.c_str(), F_OK) != 0 && env != nullptr) {
        file = WithoutTrailingSlash(env) + "/" + kSetupFile;
    }
    if (!CopyIfFits(file, path, kConfigPathSize)) {
        path[0] = '\0';
    }
}

char* CConfigReader::GetEexecName()
{
    std::call_once(s_execNameOnce, [] {
        const int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return;
        }
        // The arguments in cmdline are separated by zero bytes, so the buffer, read as a C string,
        // ends after the first word. One byte is held back for the terminator. When open fails,
        // the static buffer is still zeroed and the name is empty.
        const ssize_t length = read(fd, s_exec_name, sizeof(s_exec_name) - 1);
        s_exec_name[length > 0 ? length : 0] = '\0';
        close(fd);
    });
    return s_exec_name;
}

char* CConfigReader::GetProcessName()
{
    static char s_defaultName[] = "defproc";
    char* name = GetEexecName();
    if (*name == '\0') {
        return s_defaultName;
    }
    char* slash = strrchr(name, '/');
    return slash != nullptr ? slash + 1 : name;
}

char* CConfigReader::TrimString(char* s)
{
    if (s == nullptr) {
        return nullptr;
    }
    size_t length = strlen(s);
    // The end is cut in place, but the start is only skipped: " a b \n" becomes " a b" in the
    // buffer and the result points at "a b". A caller that must free the buffer has to keep its
    // own pointer to it.
    while (length > 0 && strchr(kBlanks, s[length - 1]) != nullptr) {
        s[--length] = '\0';
    }
    return s + strspn(s, kBlanks);
}

BOOL CConfigReader::IsCommentLine(char* line)
{
    return line != nullptr && line[strspn(line, kBlanks)] == '#';
}

BOOL CConfigReader::ReadConfigFile(const char* section, const char* key, char* value, DWORD size)
{
    if (section == nullptr || key == nullptr || value == nullptr || size == 0) {
        return FALSE;
    }
    bool inWanted = false;
    bool found = false;
    CSetupFileParser::Scan(ConfigFilePath().c_str(),
                           [&](CSetupFileParser::LineKind kind, const std::string& name, const std::string& text) {
                               if (kind == CSetupFileParser::SECTION_LINE) {
                                   // Only the first section of the name is searched.
                                   if (inWanted) {
                                       // Once inside the wanted section, the next header of
                                       // whatever name ends the search, and found stays false.
                                       return false;
                                   }
                                   inWanted = strcasecmp(name.c_str(), section) == 0;
                                   return true;
                               }
                               if (!inWanted || strcasecmp(name.c_str(), key) != 0) {
                                   return true;
                               }
                               // A value longer than size - 1 is cut to fit and still counts as
                               // found.
                               snprintf(value, size, "%s", text.c_str());
                               found = true;
                               return false;
                           });
    return found;
}

int CConfigReader::ReadIntFromConfigFile(const char* section, const char* key, int def)
{
    char value[kNumberSize];
    long long number;
    if (!ReadConfigFile(section, key, value, sizeof(value)) || !ParseNumber(value, number)) {
        return def;
    }
    return static_cast<int>(number);
}

DWORD CConfigReader::ReadStringFromConfigFile(const char* section, const char* key, const char* def, char* value,
                                              DWORD size)
{
    if (value == nullptr || size == 0) {
        return 0;
    }
    // A null section or key fails here as well and so leads to def.
    if (!ReadConfigFile(section, key, value, size)) {
        if (def == nullptr) {
            return 0;
        }
        snprintf(value, size, "%s", def);
    }
    return static_cast<DWORD>(strlen(value));
}

DWORD CConfigReader::GetStringParam(const char* section, const char* key, char* value, DWORD size, const char* def)
{
    return ReadStringFromConfigFile(section, key, def, value, size);
}

int CConfigReader::GetIntParam(const char* section, const char* key, int def)
{
    return ReadIntFromConfigFile(section, key, def);
}

WORD CConfigReader::GetWordParam(const char* section, const char* key, WORD def)
{
    return static_cast<WORD>(ReadIntFromConfigFile(section, key, def));
}

DWORD CConfigReader::GetDWordParam(const char* section, const char* key, DWORD def)
{
    // Large values survive the trip through int: "4294967295" is parsed as long long, becomes -1
    // as an int and turns back into 4294967295.
    return static_cast<DWORD>(ReadIntFromConfigFile(section, key, static_cast<int>(def)));
}

BOOL CConfigReader::GetBOOLParam(const char* section, const char* key, BOOL def)
{
    char value[kNumberSize];
    // With a null default, a missing key and an empty value both return 0, so one test covers
    // them.
    if (ReadStringFromConfigFile(section, key, nullptr, value, sizeof(value)) == 0) {
        return def;
    }
    return strcasecmp(value, "true") == 0 || strcmp(value, "1") == 0;
}

long long CConfigReader::GetLongLongParam(const char* section, const char* key, long long def)
{
    char value[kNumberSize];
    long long number;
    if (ReadStringFromConfigFile(section, key, nullptr, value, sizeof(value)) == 0 || !ParseNumber(value, number)) {
        return def;
    }
    return number;
}

BOOL CConfigReader::WriteStringParam(const char* section, const char* key, const char* value)
{
    // Save rewrites the whole file, so the present content must be loaded before the first change,
    // or the keys nobody wrote would be lost.
    if (!s_configure_mgr) {
        s_configure_mgr = std::make_unique<CConfigureMgr>();
        s_configure_mgr->ReadConfigureFromFile(ConfigFilePath().c_str());
    }
    return s_configure_mgr->UpdateConfigure(section, key, value);
}

BOOL CConfigReader::WriteDWORDParam(const char* section, const char* key, DWORD value)
{
    return WriteStringParam(section, key, std::to_string(value).c_str());
}

BOOL CConfigReader::WriteBOOLParam(const char* section, const char* key, BOOL value)
{
    return WriteStringParam(section, key, value ? "true" : "false");
}

BOOL CConfigReader::WriteLongLongParam(const char* section, const char* key, long long value)
{
    return WriteStringParam(section, key, std::to_string(value).c_str());
}

void CConfigReader::Save()
{
    if (!s_configure_mgr) {
        return;
    }
    const std::string path = ConfigFilePath();
    if (!s_configure_mgr->Save2File(path.c_str())) {
        RV_LOG_WARN("cannot write the setup file " << path);
    }
    // The manager goes whether or not the file could be written; the next write loads the file
    // again.
    s_configure_mgr.reset();
}

BOOL CConfigReader::Clear()
{
    if (!s_configure_mgr) {
        s_configure_mgr = std::make_unique<CConfigureMgr>();
    }
    return s_configure_mgr->Clear(ConfigFilePath().c_str());
}

char* GetRPHome(BOOL cache)
{
    if (cache) {
        // The initialiser of a function static runs once even when several threads call, and the
        // returned pointer aims into that string's own buffer.
        static std::string s_cacheFolder = [] {
            if (const char* env = GetEnv("QZ_CACHE_HOME")) {
                mkdir(env, 0755);
                return WithTrailingSlash(env);
            }
            std::string folder = std::string(CConfigReader::GetProcRunHome()) + "/cache";
            // mkdir creates one level at a time, so "cache" must come before "cache/recordplay".
            // For a folder that already exists it merely fails, which is why the result is not
            // checked.
            mkdir(folder.c_str(), 0755);
            folder += "/recordplay";
            mkdir(folder.c_str(), 0755);
            return WithTrailingSlash(folder);
        }();
        return &s_cacheFolder[0];
    }
    static std::string s_recordFolder = [] {
        char value[PATH_MAX];
        // An empty recordpath counts as missing and passes the choice on to the variable.
        if (CConfigReader::ReadConfigFile("general", "recordpath", value, sizeof(value)) && value[0] != '\0') {
            return WithTrailingSlash(value);
        }
        const char* env = GetEnv("QZ_RECORD_HOME");
        return WithTrailingSlash(env != nullptr ? env : "/tmp/");
    }();
    return &s_recordFolder[0];
}
