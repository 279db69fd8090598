// Measures SWF pages the way the document player opens and draws them:
// loaded from memory with bitmap fonts on, advanced once, then two frames
// drawn into a 2048 x 1536 viewport by the GL render handler (surfaceless
// EGL; Mesa's llvmpipe on the development machines), each frame finished
// before it is timed. Each page runs in a process of its own, under a CPU
// limit, so that a page that never ends is reported as killed and the next
// one still runs.
//
//   measure_swf_page [--cpu-limit SECONDS] FILE...
//
// A FILE is a SWF file, or an input of the SWF harness's corpus whose
// choice byte is 0 (a SWF file as it is). One line a page: the CPU time of
// loading (and the turns its work meter counted), of the advance and of
// each frame (the drawing thread's, then the whole process's, llvmpipe's
// threads included), the process's peak resident size, what the page's and
// the frames' budgets noted, and whether it stayed within what a page of at
// most 64 KiB may cost (below).
// The exit status is 0 when every page did.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <GLES3/gl3.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "VuzOrev/create_movie.h"
#include "VuzOrev/engine_context.h"
#include "VuzOrev/movie_def_impl.h"
#include "VuzOrev/movie_interface.h"
#include "VuzOrev/ogl_render_handler.h"
#include "base/cpu_time.h"
#include "tests/VuzOrev/gl_test_surface.h"

namespace {

// What a page may cost in a Release build.
constexpr double k_max_load_seconds = 1;
constexpr double k_max_step_seconds = 1;
constexpr double k_max_step_process_seconds = 3;
constexpr long k_max_peak_kb = 256 * 1024;

constexpr int k_view_width = 2048;
constexpr int k_view_height = 1536;
constexpr int k_frames = 2;

// The CPU time of the calling thread and of the whole process since it
// started.
class cpu_span
{
public:
    cpu_span() : m_thread(ThreadCpuSeconds()), m_process(ProcessCpuSeconds()) {}
    double thread() const { return ThreadCpuSeconds() - m_thread; }
    double process() const { return ProcessCpuSeconds() - m_process; }

private:
    double m_thread;
    double m_process;
};

// Prints a field as soon as it is known, so that a page killed later
// still shows how far it came.
void field(const char* format, ...) __attribute__((format(printf, 1, 2)));
void field(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fflush(stdout);
}

// The page inside the file: a SWF file, or a corpus input of choice 0.
bool page_of(const std::string& file, std::string& page)
{
    auto is_swf = [](const std::string& bytes, size_t at) {
        return bytes.size() >= at + 3 && bytes[at + 1] == 'W' && bytes[at + 2] == 'S' &&
               (bytes[at] == 'F' || bytes[at] == 'C');
    };
    if (is_swf(file, 0)) {
        page = file;
        return true;
    }
    if (!file.empty() && file[0] == '\0' && is_swf(file, 1)) {
        page = file.substr(1);
        return true;
    }
    return false;
}

// Loads, advances and draws the page in this process; true when it stayed
// within the limits on the drawing thread (the peak is the parent's to
// judge).
bool measure(std::string& page)
{
    GlTestSurface surface(k_view_width, k_view_height);
    if (!surface.ok()) {
        field(" no GL surface");
        return false;
    }
    engine_context context;
    engine_scope scope(&context);
    enable_bitmap_font(true);
    std::unique_ptr<render_handler> handler(create_render_handler());
    set_render_handler(handler.get());
    bool within = true;

    const cpu_span load;
    std::unique_ptr<movie_def_impl> def(create_movie_mem(&page[0], static_cast<int>(page.size())));
    within &= load.thread() <= k_max_load_seconds;
    field(" load %.2f (%lld turns)", load.thread(),
          static_cast<long long>(current_page_budget().work().get_turns()));
    // A refused page says why it was refused, not the first cut noted before.
    const page_budget& budget = current_page_budget();
    if (const char* note = def ? budget.get_note() : budget.get_refusal())
        field(" %s: \"%s\"", def ? "cut" : "refused", note);
    if (def) {
        std::unique_ptr<movie_interface> root(def->create_instance());
        const cpu_span advance;
        root->advance(0);
        within &= advance.thread() <= k_max_step_seconds && advance.process() <= k_max_step_process_seconds;
        field(" advance %.2f/%.2f", advance.thread(), advance.process());
        for (int frame = 1; frame <= k_frames; ++frame) {
            const cpu_span draw;
            surface.Clear(255, 255, 255, 255);
            root->set_display_viewport(0, 0, k_view_width, k_view_height);
            root->display();
            glFinish();
            within &= draw.thread() <= k_max_step_seconds && draw.process() <= k_max_step_process_seconds;
            field(" frame%d %.2f/%.2f", frame, draw.thread(), draw.process());
        }
        if (const char* cut = take_cut_note())
            field(" frames cut: \"%s\"", cut);
        root.reset();
    }
    def.reset();
    free_all_resource();
    set_render_handler(nullptr);
    return within;
}

// Runs the file's page in a child process under the CPU limit and prints
// its line; true when it stayed within the limits.
bool measure_in_child(const char* path, int cpu_limit)
{
    std::ifstream in(path, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const char* name = std::strrchr(path, '/') != nullptr ? std::strrchr(path, '/') + 1 : path;
    std::string page;
    if (!in || !page_of(file, page)) {
        std::printf("%s: not a SWF file, nor a corpus input of one as it is\n", name);
        return false;
    }
    field("%s (%zu bytes):", name, file.size());
    const pid_t child = fork();
    if (child < 0) {
        std::printf(" cannot start a process: %s\n", std::strerror(errno));
        return false;
    }
    if (child == 0) {
        const rlimit cpu = {static_cast<rlim_t>(cpu_limit), static_cast<rlim_t>(cpu_limit)};
        setrlimit(RLIMIT_CPU, &cpu);
        // A page that waits rather than works ends too.
        alarm(static_cast<unsigned>(4 * cpu_limit));
        std::_Exit(measure(page) ? 0 : 1);
    }
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    const long peak_kb = usage.ru_maxrss;
    std::printf(" peak %ld MB", peak_kb / 1024);
    bool within = peak_kb <= k_max_peak_kb;
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        if (signal == SIGXCPU || signal == SIGKILL)
            std::printf(" KILLED at %d s of CPU", cpu_limit);
        else if (signal == SIGALRM)
            std::printf(" KILLED after %d s", 4 * cpu_limit);
        else
            std::printf(" CRASHED: %s", strsignal(signal));
        within = false;
    } else {
        within &= WEXITSTATUS(status) == 0;
    }
    std::printf(" %s\n", within ? "within" : "OVER");
    std::fflush(stdout);
    return within;
}

}  // namespace

int main(int argc, char** argv)
{
    int cpu_limit = 60;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--cpu-limit") == 0) {
        cpu_limit = std::atoi(argv[2]);
        first = 3;
    }
    if (first >= argc || cpu_limit < 1) {
        std::fprintf(stderr, "usage: %s [--cpu-limit SECONDS] FILE...\n", argv[0]);
        return 2;
    }
    std::printf("CPU seconds: load (drawing thread), advance and frames (drawing thread/process); limits %.0f s, "
                "%.0f s/%.0f s, %ld MB\n",
                k_max_load_seconds, k_max_step_seconds, k_max_step_process_seconds, k_max_peak_kb / 1024);
    bool within = true;
    for (int i = first; i < argc; ++i)
        within &= measure_in_child(argv[i], cpu_limit);
    return within ? 0 : 1;
}
