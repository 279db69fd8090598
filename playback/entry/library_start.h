// The library's start-up: the pieces that the lower layers reach only
// through installed hooks (network, speaker publisher), then the thread
// manager, which makes the calling thread the library's main thread.
#pragma once

class CThreadManager;

// Idempotent; every entry function that may come first calls it.
CThreadManager* StartLibrary();
