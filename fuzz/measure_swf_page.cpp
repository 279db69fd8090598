// Measures SWF pages the way the document player opens and shows them,
// with the GL render handler drawing into a 2048 x 1536 viewport
// (surfaceless EGL; Mesa's llvmpipe on the development machines), each
// frame finished before it is timed. One process a page, each step under a
// CPU limit, so that a page that never ends is reported as killed and the
// next one still runs. The steps, in order:
//
//   load      the page read from memory, bitmap fonts on
//   advance   the first advance
//   regions   what the player asks of each named object of the main
//             timeline when it opens a page: its placement and its region
//   frame1    the first frame; "open" is the process's CPU time from the
//             load to here
//   step2     a step of the player's timer between frames, for a clip on
//             each named object: shown, its mask piece made again, zoomed
//             to six times its size about its centre, its region asked
//   frame2
//   step3     the same, zoomed to half its first size
//   frame3
//   zoomK     a frame through a viewport K times as wide and high, centred
//             (the player's zoom): K = 0.5, 2, 4, 8
//   played    with --frames N: N frames played on, each advanced by one
//             frame's time and drawn, as the player shows a page that
//             moves; "advances" and "frames" give the costliest of each
//
//   measure_swf_page [--cpu-limit SECONDS] [--until STEP] [--frames N] FILE...
//
// A FILE is a SWF file, or an input of the SWF harness's corpus whose
// choice byte is 0 (a SWF file as it is). One line a page: each step's name
// as it starts, then the CPU time it took on the drawing thread and in the
// whole process (llvmpipe's threads included), "(over)" after a step over
// what a page of at most 64 KiB may cost (fuzz/page_cost.h); the load's
// work meter turns; the process's peak resident size; what the page's and
// the frames' budgets noted; "within" or "OVER". A step still running after
// --cpu-limit seconds of the process's CPU (60 by default), or four times
// that of wall time, is killed, and the line says so after its name. With
// --until STEP, the steps after that one are left out (to cut a page down
// to what makes one step go over). The peak covers every step, the frames
// played on included: a page that shows its pictures in turn holds no more
// memory in its 200th frame than in its first.
// The exit status is 0 when every page was within.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <GLES3/gl3.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "VuzOrev/character.h"
#include "VuzOrev/create_movie.h"
#include "VuzOrev/display_info.h"
#include "VuzOrev/display_list.h"
#include "VuzOrev/engine_context.h"
#include "VuzOrev/movie_def_impl.h"
#include "VuzOrev/movie_definition.h"
#include "VuzOrev/movie_interface.h"
#include "VuzOrev/ogl_render_handler.h"
#include "base/cpu_time.h"
#include "fuzz/page_cost.h"
#include "tests/VuzOrev/gl_test_surface.h"

namespace {

constexpr int k_view_width = 2048;
constexpr int k_view_height = 1536;
// The steps of the open, in order.
constexpr const char* k_load = "load";
constexpr const char* k_advance = "advance";
constexpr const char* k_regions = "regions";
constexpr const char* k_first_frame = "frame1";
const char* const k_open_steps[] = {k_load, k_advance, k_regions, k_first_frame};
// The timer's steps before frames 2 and 3 zoom each named object to these
// times its size: a Zoom clip's exit as it begins, its entrance halfway.
constexpr struct {
    const char* step;
    const char* frame;
    float zoom;
} k_timer_steps[] = {{"step2", "frame2", 6}, {"step3", "frame3", 0.5f}};
// The viewports of the zoomed frames, times the first one's width and
// height; llvmpipe draws viewports of up to 16384 pixels a side.
constexpr struct {
    const char* name;
    float factor;
} k_view_zooms[] = {{"zoom0.5", 0.5f}, {"zoom2", 2}, {"zoom4", 4}, {"zoom8", 8}};
constexpr const char* k_played = "played";

// Every step's name, in order.
std::vector<const char*> step_names()
{
    std::vector<const char*> names(std::begin(k_open_steps), std::end(k_open_steps));
    for (const auto& timer : k_timer_steps)
        names.insert(names.end(), {timer.step, timer.frame});
    for (const auto& zoom : k_view_zooms)
        names.push_back(zoom.name);
    names.push_back(k_played);
    return names;
}

// A description names at most this many objects of its page.
constexpr size_t k_max_named_objects = 256;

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

// Kills the process should what follows run past cpu_limit seconds of its
// CPU, or four times that of wall time.
void limit_cpu(int cpu_limit)
{
    rlimit cpu{};
    getrlimit(RLIMIT_CPU, &cpu);
    const rlim_t limit = static_cast<rlim_t>(ProcessCpuSeconds()) + 1 + static_cast<rlim_t>(cpu_limit);
    cpu.rlim_cur = cpu.rlim_max == RLIM_INFINITY ? limit : std::min(limit, cpu.rlim_max);
    setrlimit(RLIMIT_CPU, &cpu);
    alarm(static_cast<unsigned>(4 * cpu_limit));
}

// One step of the page, timed from its start: its name is printed then,
// and the process is killed should the step run past the CPU limit.
class step
{
public:
    step(const char* name, int cpu_limit)
    {
        field(" %s", name);
        limit_cpu(cpu_limit);
        m_span = cpu_span();
    }

    // Prints the CPU time the step took, marked when over a step's limits;
    // clears `within` then. The process's CPU time.
    double end(bool& within) const { return report(m_span.thread(), m_span.process(), within); }

    // The same for times the step measured itself.
    static double report(double thread, double process, bool& within)
    {
        const bool over = thread > k_page_step_seconds || process > k_page_step_process_seconds;
        field(" %.2f/%.2f%s", thread, process, over ? " (over)" : "");
        within &= !over;
        return process;
    }

private:
    cpu_span m_span;
};

// A named object of the main timeline as the player keeps it from the
// open: its placement then, and its region.
struct named_object
{
    std::string name;
    display_info placement;
    float region[4] = {0, 0, 0, 0};
};

// The names of the main timeline's objects, each once, in depth order: a
// description of the page names no others.
std::vector<std::string> object_names(movie_interface& root)
{
    std::vector<std::string> names;
    const display_list* list = root.get_my_layer_dlist();
    std::set<std::string> seen;
    for (int i = 0; list != nullptr && i < list->get_character_count() && names.size() < k_max_named_objects; ++i) {
        const std::string& name = list->get_character(i)->get_name();
        if (!name.empty() && seen.insert(name).second)
            names.push_back(name);
    }
    return names;
}

// What the player asks of each named object at the open.
std::vector<named_object> ask_objects(movie_interface& root, const std::vector<std::string>& names)
{
    std::vector<named_object> objects;
    for (const std::string& name : names) {
        const display_info* placement = root.get_my_layer_info(name.c_str());
        if (placement == nullptr)
            continue;
        named_object object{name, *placement};
        float* r = object.region;
        root.get_my_layer_rgn(name.c_str(), r[0], r[1], r[2], r[3]);
        objects.push_back(object);
    }
    return objects;
}

// A timer step for a clip on each object: the player's calls for it, the
// object zoomed `zoom` times about its region's centre.
void timer_step(movie_interface& root, const std::vector<named_object>& objects, float zoom)
{
    for (const named_object& object : objects) {
        const char* name = object.name.c_str();
        const float* r = object.region;
        root.hide_my_layer(name, true);
        root.clear_my_layer_mask(name);
        // The left half of its region, as a strip.
        const float middle = (r[0] + r[2]) / 2;
        float piece[] = {r[0], r[1], middle, r[1], r[0], r[3], middle, r[3]};
        root.add_my_layer_mask(name, piece, 8);
        display_info zoomed = object.placement;
        swf_matrix& m = zoomed.m_matrix;
        const float centre[] = {(r[0] + r[2]) / 2, (r[1] + r[3]) / 2};
        for (int row = 0; row < 2; ++row) {
            m.m_[row][0] *= zoom;
            m.m_[row][1] *= zoom;
            m.m_[row][2] = zoom * m.m_[row][2] + (1 - zoom) * centre[row];
        }
        root.set_my_layer_info(name, &zoomed);
        float region[4];
        root.get_my_layer_rgn(name, region[0], region[1], region[2], region[3]);
    }
}

// Draws a frame through a viewport `zoom` times the surface's size,
// centred on it, and waits until GL has drawn it.
void draw(GlTestSurface& surface, movie_interface& root, float zoom)
{
    surface.Clear(255, 255, 255, 255);
    const int width = static_cast<int>(k_view_width * zoom);
    const int height = static_cast<int>(k_view_height * zoom);
    root.set_display_viewport((k_view_width - width) / 2, (k_view_height - height) / 2, width, height);
    root.display();
    glFinish();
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

// Plays `frames` frames on, each advanced by the page's frame time and
// drawn, each under the CPU limit; prints the costliest advance and frame.
void play_on(engine_context& context, GlTestSurface& surface, movie_interface& root, int frames, int cpu_limit,
             bool& within)
{
    field(" %s", k_played);
    double advance[2] = {0, 0};
    double frame[2] = {0, 0};
    const auto costliest = [](double* worst, const cpu_span& span) {
        worst[0] = std::max(worst[0], span.thread());
        worst[1] = std::max(worst[1], span.process());
    };
    for (int i = 0; i < frames; ++i) {
        limit_cpu(cpu_limit);
        {
            engine_scope scope(&context);
            const cpu_span span;
            root.advance(1.0f / root.get_movie_definition()->get_frame_rate());
            costliest(advance, span);
        }
        limit_cpu(cpu_limit);
        engine_scope scope(&context);
        const cpu_span span;
        draw(surface, root, 1);
        costliest(frame, span);
    }
    field(" advances");
    step::report(advance[0], advance[1], within);
    field(" frames");
    step::report(frame[0], frame[1], within);
}

// Takes the page through its steps in this process, up to the one named
// `until` (all when null), each host call in an engine scope of its own as
// the player makes them (the open's in one), then plays `frames` frames on;
// true when every step and the open stayed within their CPU limits (the
// peak is the parent's to judge).
bool measure(std::string& page, int cpu_limit, const char* until, int frames)
{
    GlTestSurface surface(k_view_width, k_view_height);
    if (!surface.ok()) {
        field(" no GL surface");
        return false;
    }
    engine_context context;
    std::unique_ptr<render_handler> handler;
    {
        engine_scope scope(&context);
        enable_bitmap_font(true);
        handler.reset(create_render_handler());
        set_render_handler(handler.get());
    }
    bool within = true;
    bool ended = false;
    // Runs a step unless the steps ended; the process's CPU time it took.
    auto run = [&](const char* name, auto work) {
        if (ended)
            return 0.0;
        engine_scope scope(&context);
        const step timed(name, cpu_limit);
        work();
        ended = until != nullptr && std::strcmp(name, until) == 0;
        return timed.end(within);
    };
    std::unique_ptr<movie_def_impl> def;
    std::unique_ptr<movie_interface> root;
    std::vector<named_object> objects;
    double open = 0;
    {
        engine_scope scope(&context);
        open += run(k_load, [&] { def.reset(create_movie_mem(&page[0], static_cast<int>(page.size()))); });
        page_budget& budget = current_page_budget();
        field(" (%lld turns)", static_cast<long long>(budget.work().get_turns()));
        // A refused page says why it was refused, not the first cut noted before.
        if (const char* note = def ? budget.get_note() : budget.get_refusal())
            field(" %s: \"%s\"", def ? "cut" : "refused", note);
        if (def) {
            root.reset(def->create_instance());
            open += run(k_advance, [&] { root->advance(0); });
            const std::vector<std::string> names = object_names(*root);
            open += run(k_regions, [&] { objects = ask_objects(*root, names); });
        }
    }
    if (root) {
        const bool opening = !ended;
        open += run(k_first_frame, [&] { draw(surface, *root, 1); });
        const bool open_over = open > k_page_open_process_seconds;
        if (opening)
            field(" open %.2f%s", open, open_over ? " (over)" : "");
        within &= !open_over;
        for (const auto& timer : k_timer_steps) {
            run(timer.step, [&] { timer_step(*root, objects, timer.zoom); });
            run(timer.frame, [&] { draw(surface, *root, 1); });
        }
        for (const auto& zoom : k_view_zooms)
            run(zoom.name, [&] { draw(surface, *root, zoom.factor); });
        if (frames > 0 && !ended)
            play_on(context, surface, *root, frames, cpu_limit, within);
    }
    alarm(0);
    engine_scope scope(&context);
    if (const char* cut = take_cut_note())
        field(" frames cut: \"%s\"", cut);
    root.reset();
    def.reset();
    free_all_resource();
    set_render_handler(nullptr);
    return within;
}

// Runs the file's page in a child process and prints its line; true when
// it stayed within the limits.
bool measure_in_child(const char* path, int cpu_limit, const char* until, int frames)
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
    if (child == 0)
        std::_Exit(measure(page, cpu_limit, until, frames) ? 0 : 1);
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    const long peak_kb = usage.ru_maxrss;
    bool within = peak_kb <= k_page_peak_bytes / 1024;
    std::printf(" peak %ld MB%s", peak_kb / 1024, within ? "" : " (over)");
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        if (signal == SIGXCPU)
            std::printf(" KILLED after %d s of CPU", cpu_limit);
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
    const char* until = nullptr;
    int frames = 0;
    int first = 1;
    for (; first + 1 < argc && std::strncmp(argv[first], "--", 2) == 0; first += 2) {
        if (std::strcmp(argv[first], "--cpu-limit") == 0)
            cpu_limit = std::atoi(argv[first + 1]);
        else if (std::strcmp(argv[first], "--until") == 0)
            until = argv[first + 1];
        else if (std::strcmp(argv[first], "--frames") == 0)
            frames = std::atoi(argv[first + 1]);
        else
            break;
    }
    const std::vector<const char*> steps = step_names();
    const bool known = until == nullptr || std::any_of(steps.begin(), steps.end(), [until](const char* step) {
                           return std::strcmp(step, until) == 0;
                       });
    if (first >= argc || cpu_limit < 1 || frames < 0 || !known || std::strncmp(argv[first], "--", 2) == 0) {
        std::fprintf(stderr, "usage: %s [--cpu-limit SECONDS] [--until STEP] [--frames N] FILE...\nSTEP:", argv[0]);
        for (const char* step : steps)
            std::fprintf(stderr, " %s", step);
        std::fprintf(stderr, "\n");
        return 2;
    }
    std::printf("CPU seconds of each step, drawing thread/process; limits: %.0f s/%.0f s a step, the open %.0f s "
                "of the process, %lld MB at the peak\n",
                k_page_step_seconds, k_page_step_process_seconds, k_page_open_process_seconds,
                static_cast<long long>(k_page_peak_bytes >> 20));
    bool within = true;
    for (int i = first; i < argc; ++i)
        within &= measure_in_child(argv[i], cpu_limit, until, frames);
    return within ? 0 : 1;
}
