// For the suites that draw with Mesa's software driver. Mesa unloads the
// driver in its own exit handler, before LeakSanitizer's exit-time check,
// which then walks the thread-local block the unloaded driver left in the
// main thread's records and dies (signal 11 after a passing test). These
// suites check leaks without taking thread-local storage as roots; the
// blocks only thread-local storage holds then (GLib's, the loader's and
// dlerror's) are named. The sanitizer finds these by their visible names.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_options()
{
    return "use_tls=0";
}

extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:g_malloc0\nleak:add_to_global_resize\nleak:_dlerror_run\n";
}
