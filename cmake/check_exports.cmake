# Fails when libstrovik.so exports a C++ (mangled) symbol other than the one
# entry function known by its C++ name, or lacks an entry function.
# Run as: cmake -DLIB=<path> -P check_exports.cmake
execute_process(COMMAND nm -D --defined-only ${LIB} OUTPUT_VARIABLE symbols RESULT_VARIABLE rv)
if(NOT rv EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
# void GetAudioOutputInfo(long&, long&)
set(decorated _Z18GetAudioOutputInfoRlS_)
string(REGEX MATCHALL "[^\n]* _Z[^\n]*" mangled "${symbols}")
list(FILTER mangled EXCLUDE REGEX " T ${decorated}$")
if(mangled)
  message(FATAL_ERROR "C++ symbols exported:\n${mangled}")
endif()
foreach(entry get_tick_count Notify2Backsvr ReadFromNotify RemoveFromBackNotify NotifyAll2Back SetTcpProxy
        InitOfflinePlayEnv ClearOfflinePlayEnv ${decorated} OPHeartBeat NetChange set_log_level
        CreateOnlinePlayer CreateOfflinePlayer DestroyOfflinePlayer CreateRtmpPlayer DestroyRtmpPlayer
        CreateSpeaker CreateSpeakerQuick DestroySpeaker
        CreateRtmpPublisher DestroyRtmpPublisher CreateSensiviteTextFilter DestroySensiviteTextFilter FilterText
        CreateDownloadService DestroyDownloadService DownloadFlv DestroyDownloadFlv GetRecordInfo
        CreateHlsPlayer CreateOnlineVodReader CreateLiveCast DestroyLiveCast)
  string(REGEX MATCH " T ${entry}\n" found "${symbols}")
  if(NOT found)
    message(FATAL_ERROR "entry function ${entry} missing from ${LIB}")
  endif()
endforeach()
# Node-API is the loading process's; every other symbol must resolve.
execute_process(COMMAND ldd -r ${LIB} OUTPUT_VARIABLE resolved ERROR_VARIABLE unresolved RESULT_VARIABLE rv)
string(REGEX MATCHALL "undefined symbol: [^\t\n ]+" missing "${resolved}${unresolved}")
list(FILTER missing EXCLUDE REGEX "undefined symbol: (napi|node_api)_")
if(missing)
  message(FATAL_ERROR "unresolved symbols in ${LIB}:\n${missing}")
endif()
