// The whole-image coefficient arrays libjpeg keeps for progressive and
// multi-scan data. Through its own memory manager they are malloc'd (mapped
// afresh, for they are large) and then cleared by libjpeg, so every page is
// faulted in one at a time and zeroed twice. These come from fresh anonymous
// memory instead, which is already zero, in huge pages where the system
// gives them: the same bytes without the clearing and with a few hundredth
// of the faults. The arrays live in libjpeg's image pool and go when it is
// freed (the image finished or aborted, the record destroyed). One thread.
#pragma once

// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <memory>
#include <vector>

class jpeg_coefficients
{
public:
    jpeg_coefficients();
    ~jpeg_coefficients();

    jpeg_coefficients(const jpeg_coefficients&) = delete;
    jpeg_coefficients& operator=(const jpeg_coefficients&) = delete;

    // Takes over the record's whole-image coefficient arrays from now on;
    // the record's client_data becomes this object, which must outlive the
    // record.
    void install(jpeg_decompress_struct* cinfo);

private:
    struct array;

    static jvirt_barray_ptr request(j_common_ptr cinfo, int pool_id, boolean pre_zero, JDIMENSION blocks_per_row,
                                    JDIMENSION rows, JDIMENSION max_access);
    static void realize(j_common_ptr cinfo);
    static JBLOCKARRAY access(j_common_ptr cinfo, jvirt_barray_ptr handle, JDIMENSION start_row, JDIMENSION rows,
                             boolean writable);
    static void free_pool(j_common_ptr cinfo, int pool_id);
    static void self_destruct(j_common_ptr cinfo);

    static jpeg_coefficients* of(j_common_ptr cinfo);
    // Keeps the array (deleted on failure); false when memory ran out.
    bool adopt(array* a);
    void release(int pool_id);

    std::vector<std::unique_ptr<array>> m_arrays;
    // libjpeg's own methods, for everything else.
    void (*m_realize)(j_common_ptr) = nullptr;
    void (*m_free_pool)(j_common_ptr, int) = nullptr;
    void (*m_self_destruct)(j_common_ptr) = nullptr;
};
