# Fails when libstrovik.so lacks one of its entry functions or exports any
# other symbol (names beginning with "__", which the toolchain keeps for
# itself, aside), or leaves a symbol unresolved that is not Node-API's.
# Run as: cmake -DLIB=<path> -P check_exports.cmake
set(entries
  # base/
  get_tick_count ResetTickCountBase Sleep GetRPHome CompressFile DecompressFile CompressPath2File
  DecompressFile2Path DecompressOneFile
  Notify2Backsvr ReadFromNotify RemoveFromBackNotify NotifyAll2Back
  # net/, http/, rtmp/
  SetTcpProxy CreateHttpRequest CreateCliSession
  # media/codec/
  CreateUniAudioDecode DestroyUniAudioDecode CreateUniH264Decode DestroyUniH264Decode
  CreateUniH264Enecode DestroyUniH264Enecode CreateAudioEncode DestroyAudioEncode
  CreateAudioResample DestoryAudioResample CreateColorSpaceZoom DestoryColorSpaceZoom
  CreateH264DeCodec DestoryH264DeCodec
  # playback/: the readers, the download into a folder, the chat settings
  CreateDFlvReader DestroyDFlvReader CreateHlsPlayer CreateOnlineVodReader
  DownloadFlv DestroyDownloadFlv GetRecordInfo SetChatDownloadInfo GetChatDownloadInfo
  # playback/entry/
  InitOfflinePlayEnv ClearOfflinePlayEnv OPHeartBeat NetChange set_log_level
  CreateDownloadService DestroyDownloadService CreateOnlinePlayer CreateOfflinePlayer DestroyOfflinePlayer
  CreateRtmpPlayer DestroyRtmpPlayer CreateSpeaker CreateSpeakerQuick DestroySpeaker
  CreateRtmpPublisher DestroyRtmpPublisher CreateSensiviteTextFilter DestroySensiviteTextFilter FilterText
  # void GetAudioOutputInfo(long&, long&), which hosts know by its C++ name
  _Z18GetAudioOutputInfoRlS_
  # docplayer/
  CreateSwfPlayer DestorySwfPlayer
  # recorder/
  CreateLiveCast DestroyLiveCast)

execute_process(COMMAND nm -D --defined-only ${LIB} OUTPUT_VARIABLE symbols RESULT_VARIABLE rv)
if(NOT rv EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
# "address type name" lines.
string(REGEX MATCHALL "[^ \n]+\n" exported "${symbols}")
list(TRANSFORM exported STRIP)
list(FILTER exported EXCLUDE REGEX "^__")
set(missing ${entries})
list(REMOVE_ITEM missing ${exported})
if(missing)
  message(FATAL_ERROR "entry functions missing from ${LIB}: ${missing}")
endif()
set(others ${exported})
list(REMOVE_ITEM others ${entries})
if(others)
  message(FATAL_ERROR "symbols exported beside the entry functions: ${others}")
endif()

# Node-API is the loading process's; every other symbol must resolve.
execute_process(COMMAND ldd -r ${LIB} OUTPUT_VARIABLE resolved ERROR_VARIABLE unresolved RESULT_VARIABLE rv)
string(REGEX MATCHALL "undefined symbol: [^\t\n ]+" missing "${resolved}${unresolved}")
list(FILTER missing EXCLUDE REGEX "undefined symbol: (napi|node_api)_")
if(missing)
  message(FATAL_ERROR "unresolved symbols in ${LIB}:\n${missing}")
endif()
