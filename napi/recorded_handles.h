// Ends what the recorded-session groups made, with their sinks, so that
// clearing the library's environment (which deletes the objects behind the
// handles) leaves no handle of this module pointing at a freed object.
// JS thread only.
#pragma once

void ReleaseOfflinePlayers();
void ReleaseDownloadService();
