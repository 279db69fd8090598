// What the page being read may make the engine build, and what the engine
// holds in memory for the page while it is shown.
//
// Building: counted in bytes of the engine's own objects (frames, control
// tags, definitions, outlines, styles, text runs): a fixed allowance plus a
// multiple of the page's stored bytes, and for a picture page what its
// picture declares it needs. A large real page gets room in proportion to
// its size, while a small hostile one (a few bytes declaring large counts,
// or a compressed body inflating to megabytes) cannot make the engine take
// more than some tens of megabytes, nor the time to fill them. Readers
// charge what they make, and the turns of their loops to the reading's work
// meter, and stop their loops once the budget is spent; the movie reader
// then refuses the page. It also keeps the first reason the page was cut
// short or refused, for the host's log.
//
// Memory: one account of what the engine holds at once for the page, its
// objects, its pictures (their textures, and the buffers that decode them
// while they do), its glyph textures and meshes, each with what the driver
// keeps of it, whatever the page's size. A picture that can be made again
// from what the page keeps is released when the account needs its room,
// the least recently shown first and never one the frame being drawn shows
// (picture_store), and only when their room makes enough of it; what cannot
// be held is not made, and the page says why.
// One per engine context; one thread.
#pragma once

#include <cstdint>

#include "VuzOrev/page_note.h"
#include "VuzOrev/picture_store.h"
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
    // What the page may hold in memory at once, beside the GL context and
    // its surface (114 MB at the peak of an empty page drawn at 2048 x 1536
    // on llvmpipe): of the 256 MB a page may take with them, 38 MB are
    // left for what no account counts, the allocator's slack and the
    // driver's data of a frame. Twelve full-HD pictures shown at once hold
    // 101 MB of it and peak at 209 MB in all.
    static constexpr int64_t k_max_memory = int64_t(104) << 20;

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
    // for work no loop charges: an operation's. A picture the reading
    // makes (a picture page's) gives it more by the bytes it keeps or
    // takes while it is made, since decoding is the system library's work,
    // charged only a row at a time: the engine's largest picture (5792 x
    // 5792, about 220 MB sequential and 320 MB progressive, to be read
    // within 2 s) has 2.9 s and 3.9 s. A frame is given what its pictures
    // cost as it makes them, within its own bounds (frame_budget.h).
    static constexpr double k_max_cpu_seconds = work_meter::k_max_cpu_seconds;
    static constexpr double k_cpu_seconds_per_picture_byte = 1e-8;
    // And the turns to make it: decoding a JPEG is charged 1 to 1.4 turns
    // for each byte its picture takes (full-HD and 4000 x 3000 pictures,
    // sequential and progressive, flat and noisy).
    static constexpr int64_t k_turns_per_picture_byte = 2;

    page_budget();
    page_budget(const page_budget&) = delete;
    page_budget& operator=(const page_budget&) = delete;

    // A page of page_bytes as stored (compressed or not) starts: the whole
    // budget, and no reason yet. Its reading's meter starts with it.
    void start(int64_t page_bytes);
    // More room for what the page shows beside its own bytes: the host's
    // picture of a picture page, in the budget and the memory account, and
    // the work of reading it.
    void grant(int64_t bytes);
    // Counts bytes made while the page is read, in the budget and in the
    // memory account, which holds them even past its room; false once
    // either is spent (noted the first time).
    bool take(int64_t bytes);
    // Counts an object of that size entered into the context, and charges
    // making and entering it to the operation's work meter.
    bool take_object(int64_t size);
    // Spent: the bytes, the memory, or the work of reading.
    bool is_spent() const { return m_taken > m_limit || m_memory_spent || m_work.is_stopped(); }
    // Why it is spent; null while it is not.
    const char* get_spent_reason() const;
    work_meter& work() { return m_work; }
    // Counts bytes the engine holds from now on in the memory account,
    // releasing pictures when it needs their room; false, with the reason
    // noted once on the page (note_now) and nothing counted, when the
    // account cannot hold them.
    bool take_memory(int64_t bytes);
    // The same for what the engine can make again whenever it needs it (a
    // mesh set), which it then does without keeping: nothing noted.
    bool take_spare_memory(int64_t bytes);
    // The same for what a picture holds, or takes while it is made, which
    // also gives the reading of a picture page the work to make it.
    bool take_picture(int64_t bytes);
    // Whether the account has room for a picture of that many bytes now,
    // without taking them (the reason noted when it has not).
    bool has_room_for_picture(int64_t bytes);
    void give_back_memory(int64_t bytes) { m_memory_taken -= bytes; }
    // Counts again bytes given back a moment ago, which nothing can have
    // taken since (a picture's room that its decoder held while it ran).
    void take_back_memory(int64_t bytes) { hold(bytes); }
    // Everything the engine held for the page was freed.
    void clear_memory();
    int64_t get_memory_taken() const { return m_memory_taken; }
    // The most the account held since it was cleared.
    int64_t get_memory_peak() const { return m_memory_peak; }
    // The pictures the account may release; the frame being drawn, one
    // greater for each frame, and whether one is.
    picture_store& pictures() { return m_pictures; }
    void begin_frame();
    void end_frame() { m_drawing = false; }
    int64_t get_frame() const { return m_frame; }

    // Keeps the first reason met since the page started; reasons are
    // string literals.
    void note(const char* reason) { m_note.note(reason); }
    // Notes the reason where the operation under way keeps it: on this
    // note while the page is read, else among the page's cuts (frames,
    // advances and the host's steps), which the host takes once a page.
    void note_now(const char* reason);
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
    int64_t m_memory_limit = k_max_memory;
    int64_t m_memory_taken = 0;
    int64_t m_memory_peak = 0;
    bool m_memory_spent = false;
    picture_store m_pictures;
    int64_t m_frame = 0;
    bool m_drawing = false;
    page_note m_note;
    const char* m_refusal = nullptr;
    work_meter m_work;

    // Notes the reason, when there is one, if the bytes do not fit.
    bool take_memory(int64_t bytes, const char* reason);
    void hold(int64_t bytes);
};

// A count of records read from the file, cut to what the rest of the open
// tag can hold at min_bytes a record (the cut noted), so that loops over it
// cannot outrun the data.
int records_that_fit(swf_stream* in, int count, int min_bytes);
