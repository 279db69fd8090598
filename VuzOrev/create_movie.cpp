#include "VuzOrev/create_movie.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "VuzOrev/engine_context.h"
#include "VuzOrev/movie_def_impl.h"
#include "VuzOrev/render_handler.h"
#include "VuzOrev/replace_picture.h"
#include "VuzOrev/swf_header_reader.h"
#include "VuzOrev/tag_loader.h"
#include "VuzOrev/vz_file.h"
#include "VuzOrev/vz_log.h"

namespace {

// A file or a memory buffer that a movie is made from; each open() gives a
// fresh stream over it.
class movie_source
{
public:
    explicit movie_source(const char* path) : m_path(path) {}
    movie_source(void* data, int len) : m_data(data), m_len(len) {}

    std::unique_ptr<vz_file> open() const
    {
        std::unique_ptr<vz_file> file(m_path != nullptr ? new vz_file(m_path, "rb")
                                                        : new vz_file(vz_file::memory_buffer, m_len, m_data));
        if (file->get_error() != vz_file::VZ_FILE_NO_ERROR) {
            if (m_path != nullptr)
                log_msg("error: file fail to open '%s'\n", m_path);
            else
                log_msg("error: fail to open memory\n");
            return nullptr;
        }
        return file;
    }

    // The bytes there are, and how far the data may stray from them.
    int real_size(vz_file* file) const
    {
        if (m_path == nullptr)
            return m_len;
        file->go_to_end();
        const int size = file->get_position();
        file->set_position(0);
        return size;
    }
    int tolerance() const { return m_path != nullptr ? 4 : 32; }
    const char* name() const { return m_path != nullptr ? m_path : "memory"; }

private:
    const char* m_path = nullptr;
    void* m_data = nullptr;
    int m_len = 0;
};

// Compares the tag walk with the real and the declared sizes, then reads.
movie_def_impl* create_checked(const movie_source& source)
{
    ensure_loaders_registered();
    std::unique_ptr<vz_file> file = source.open();
    const int64_t real_size = file ? source.real_size(file.get()) : 0;
    page_budget& budget = current_page_budget();
    budget.start(real_size);
    // Whatever reading the page takes is charged to its meter, started with its budget.
    const work_scope reading(budget.work(), work_scope::run_on);
    budget.grant(replace_picture_bytes(get_replace_img(), get_replace_img_len()));
    if (!file) {
        budget.refuse("cannot be opened");
        return nullptr;
    }
    const int64_t declared_length = swf_header_reader(file.get()).get_file_length();
    file->set_position(0);

    int end_file_pos = 0;
    int end_stream_pos = 0;
    movie_def_impl::read_only_tag(file.get(), &end_file_pos, &end_stream_pos);
    // A walk stopped for its work ends wherever it was.
    if (budget.is_spent()) {
        budget.refuse(budget.get_spent_reason());
        return nullptr;
    }
    if (std::llabs(end_file_pos - real_size) > source.tolerance()) {
        log_msg("error: fail to open '%s'; fail to create movie, initial file size not match.\n", source.name());
        budget.refuse("its tags do not end where its bytes do");
        return nullptr;
    }
    if (std::llabs(end_stream_pos - declared_length) > 16) {
        log_msg("error: fail to open '%s'; fail to create movie, logical file size not match.\n", source.name());
        budget.refuse("its tags do not end where its header says");
        return nullptr;
    }

    file = source.open();
    if (!file)
        return nullptr;
    std::unique_ptr<movie_def_impl> def(new movie_def_impl());
    // A read cut short (no render handler yet) still gives what it read; a
    // malformed file is not handed out at all.
    if (!def->read(file.get()) && def->is_refused())
        return nullptr;
    if (is_bitmap_font_enable())
        def->generate_font_bitmaps();
    // Glyph textures are part of reading: a page whose reading needs more
    // work than it may take is refused, wherever its meter stopped.
    if (budget.work().is_stopped()) {
        budget.refuse(budget.get_spent_reason());
        return nullptr;
    }
    return def.release();
}

void get_info(const movie_source& source, int* version, int* width, int* height, float* frame_rate,
              int* frame_count)
{
    std::unique_ptr<vz_file> file = source.open();
    if (file) {
        swf_header_reader header(file.get());
        if (header.is_swf()) {
            header.read_frame_header();
            if (version != nullptr)
                *version = header.get_version();
            if (width != nullptr)
                *width = static_cast<int>(header.get_frame_size().width() / 20 + 0.5f);
            if (height != nullptr)
                *height = static_cast<int>(header.get_frame_size().height() / 20 + 0.5f);
            if (frame_rate != nullptr)
                *frame_rate = header.get_frame_rate();
            if (frame_count != nullptr)
                *frame_count = header.get_frame_count();
            return;
        }
        log_msg("error: get_movie_info(): '%s' does not start with a SWF header!\n", source.name());
    }
    if (version != nullptr)
        *version = 0;
}

}  // namespace

movie_def_impl* create_movie(const char* path)
{
    reset_all_texture();
    return create_movie_sub(path);
}

movie_def_impl* create_movie_mem(void* data, int len)
{
    reset_all_texture();
    return create_movie_sub_mem(data, len);
}

movie_def_impl* create_movie_sub(const char* path)
{
    return create_checked(movie_source(path));
}

movie_def_impl* create_movie_sub_mem(void* data, int len)
{
    return create_checked(movie_source(data, len));
}

void get_movie_info(const char* path, int* version, int* width, int* height, float* frame_rate, int* frame_count)
{
    get_info(movie_source(path), version, width, height, frame_rate, frame_count);
}

void get_movie_info_mem(void* data, int len, int* version, int* width, int* height, float* frame_rate,
                        int* frame_count)
{
    get_info(movie_source(data, len), version, width, height, frame_rate, frame_count);
}
