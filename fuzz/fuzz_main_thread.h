// The library's main thread in harnesses that drive objects with timers,
// requests and deferred deletions: the harness's own thread, made the
// library's main thread on first use. Pumping it after an input runs what
// the input set going, and flushing it ends what was let go, so that the
// leak check after each input sees only real leaks.
#pragma once

// Starts the library as its entry functions do, which makes the calling
// thread its main thread (once).
void StartFuzzMainThread();
// One beat of the main thread: its due messages and timers.
void PumpFuzzMain();
// Runs the main thread until the deletions already deferred are done.
void FlushFuzzMain();
