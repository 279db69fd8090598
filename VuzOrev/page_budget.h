// What the page being read may make the engine build, counted in bytes of
// the engine's own objects (frames, control tags, definitions, outlines,
// styles, text runs): a fixed allowance plus a multiple of the page's
// stored bytes, and for a picture page what its picture declares it needs.
// A large real page gets room in proportion to its size, while a small
// hostile one (a few bytes declaring large counts, or a compressed body
// inflating to megabytes) cannot make the engine take more than some tens
// of megabytes, nor the time to fill them. Pictures are held apart: each
// takes what its declared size keeps in memory (its pixels and the driver's
// texture) from an account of their own, whatever the page's size, up to a
// cap. Readers charge what they make, and the turns of their loops to the
// reading's work meter, and stop their loops once the budget is spent; the
// movie reader then refuses the page. It also keeps the first reason the
// page was cut short or refused, for the host's log. One per engine
// context; one thread.
#pragma once

#include <cstdint>

#include "VuzOrev/page_note.h"
#include "VuzOrev/work_meter.h"

class swf_stream;

class page_budget
{
public:
    static constexpr int64_t k_allowance = int64_t(32) << 20;
    static constexpr int64_t k_bytes_per_page_byte = 64;
    // What an object the engine allocates and enters into its context's
    // sets takes beyond its own size.
    static constexpr int64_t k_object_overhead = 64;
    // The tags a page may have: a real page has a few thousand.
    static constexpr int k_max_tags = 1 << 18;
    // The pictures a page may hold: eight full-HD ones, each kept as RGB
    // pixels and as the driver's texels of four bytes (14.5 MB), and the
    // decoder's buffers of one more being made (a progressive full-HD
    // picture's coefficients, 12.4 MB without subsampling).
    static constexpr int64_t k_max_picture_bytes = int64_t(8) * 1920 * 1080 * (3 + 4) + (int64_t(16) << 20);

    // The work reading a page may take, in the meter's turns (read_turns.h):
    // an allowance, more for each of the page's stored bytes, and for a
    // picture page more for each byte its picture declares it needs. A page
    // of at most 64 KiB is refused within about half a second of work,
    // while a real page of fonts or pictures, which takes more bytes to
    // hold, gets room in proportion: a whole font of 3,000 glyphs needs
    // about a fifth of what its bytes allow.
    static constexpr int64_t k_work_allowance = int64_t(1) << 26;
    static constexpr int64_t k_turns_per_page_byte = 1024;
    static constexpr int64_t k_turns_per_granted_byte = 1;
    // The CPU time reading a page may take in a Release build, a backstop
    // for work no loop charges: above any page of fonts and shapes, and for
    // a picture page more by what its picture declares, so that the
    // engine's largest picture (5792 x 5792, which declares about 220 MB
    // sequential and 320 MB progressive and is to be read within 2 s) has
    // 3.7 s and 4.7 s.
    static constexpr double k_max_cpu_seconds = 1.5;
    static constexpr double k_cpu_seconds_per_granted_byte = 1e-8;

    page_budget();
    page_budget(const page_budget&) = delete;
    page_budget& operator=(const page_budget&) = delete;

    // A page of page_bytes as stored (compressed or not) starts: the whole
    // budget, and no reason yet. Its reading's meter starts with it.
    void start(int64_t page_bytes);
    // More room for what the page shows beside its own bytes: the host's
    // picture of a picture page, in either account, and the work of
    // reading it.
    void grant(int64_t bytes);
    // Counts bytes made; false once the budget is spent (noted the first
    // time).
    bool take(int64_t bytes);
    // Counts an object of that size entered into the context, and charges
    // making and entering it to the operation's work meter.
    bool take_object(int64_t size);
    // Spent: the bytes, or the work of reading.
    bool is_spent() const { return m_taken > m_limit || m_work.is_stopped(); }
    // Why it is spent; null while it is not.
    const char* get_spent_reason() const;
    work_meter& work() { return m_work; }
    // Counts what a picture keeps, or takes while it is made, from the
    // pictures' account; false, with a note and nothing counted, when the
    // account cannot hold it.
    bool take_picture(int64_t bytes);
    // Gives back what a picture took only while it was made.
    void give_back_picture(int64_t bytes) { m_pictures_taken -= bytes; }
    // The page's one account of what it keeps in memory beside its objects
    // (pictures, meshes, textures): false, with a note and nothing
    // counted, when it cannot hold the bytes; what was taken is given back
    // when it is freed.
    bool take_memory(int64_t bytes);
    void give_back_memory(int64_t bytes) { m_pictures_taken -= bytes; }

    // Keeps the first reason met since the page started; reasons are
    // string literals.
    void note(const char* reason) { m_note.note(reason); }
    // Null when the page was read whole.
    const char* get_note() const { return m_note.get(); }
    // Notes why the page is refused and keeps that apart: a page may be cut
    // short first and refused after, for another reason.
    void refuse(const char* reason);
    // The first reason the page was refused for; null while it is not.
    const char* get_refusal() const { return m_refusal; }

private:
    int64_t m_limit = k_allowance;
    int64_t m_taken = 0;
    int64_t m_picture_limit = k_max_picture_bytes;
    int64_t m_pictures_taken = 0;
    page_note m_note;
    const char* m_refusal = nullptr;
    work_meter m_work;
};

// A count of records read from the file, cut to what the rest of the open
// tag can hold at min_bytes a record (the cut noted), so that loops over it
// cannot outrun the data.
int records_that_fit(swf_stream* in, int count, int min_bytes);
