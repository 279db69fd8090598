/*
 * Replaces methods of a libjpeg record's memory manager so that whole-image coefficient arrays
 * come from mmap. A request just notes the dimensions, realize maps the memory, and access hands
 * out row pointers into it. The callbacks are static and find their object through client_data;
 * that object owns the arrays until their pool is freed or the record is destroyed.
 */
#include "VuzOrev/jpeg_coefficients.h"

#include <jerror.h>
#include <sys/mman.h>

#include <algorithm>
#include <new>

// libjpeg holds a pointer to this as its opaque jvirt_barray_ptr. The memory stays null until
// map() succeeds, which is how realize and access tell an unmapped array.
struct jpeg_coefficients::array
{
    int pool_id = JPOOL_IMAGE;
    JDIMENSION blocks_per_row = 0;
    JDIMENSION rows = 0;
    void* memory = nullptr;
    size_t bytes = 0;
    std::vector<JBLOCKROW> row_pointers;

    ~array()
    {
        if (memory != nullptr)
            munmap(memory, bytes);
    }

    // False when the memory could not be had.
    bool map()
    {
        // A JBLOCK is 64 two-byte coefficients, 128 bytes, so 100 blocks a row make 12800 bytes
        // and row 3 starts at byte 38400.
        const size_t row_bytes = size_t(blocks_per_row) * sizeof(JBLOCK);
        try {
            row_pointers.resize(rows);
        } catch (const std::bad_alloc&) {
            return false;
        }
        // mmap refuses a length of zero, so an empty array still maps one byte.
        bytes = std::max<size_t>(row_bytes * rows, 1);
        void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            return false;
        memory = mapped;
        // Advice only: without huge pages the memory is still zero.
        madvise(memory, bytes, MADV_HUGEPAGE);
        for (JDIMENSION row = 0; row < rows; ++row)
            row_pointers[row] = reinterpret_cast<JBLOCKROW>(static_cast<char*>(memory) + row_bytes * row);
        return true;
    }
};

jpeg_coefficients::jpeg_coefficients() = default;
jpeg_coefficients::~jpeg_coefficients() = default;

void jpeg_coefficients::install(jpeg_decompress_struct* cinfo)
{
    cinfo->client_data = this;
    jpeg_memory_mgr* mem = cinfo->mem;
    // Kept before they are replaced, since the replacements still call them. The record must
    // already be created, or it has no memory manager.
    m_realize = mem->realize_virt_arrays;
    m_free_pool = mem->free_pool;
    m_self_destruct = mem->self_destruct;
    mem->request_virt_barray = request;
    mem->realize_virt_arrays = realize;
    mem->access_virt_barray = access;
    mem->free_pool = free_pool;
    mem->self_destruct = self_destruct;
}

jpeg_coefficients* jpeg_coefficients::of(j_common_ptr cinfo)
{
    return static_cast<jpeg_coefficients*>(cinfo->client_data);
}

// Fresh anonymous memory is zero, so whether libjpeg asks for a cleared
// array or not, it gets one without a pass over it. These methods are
// called from libjpeg's C: nothing may throw through them, and a failure
// leaves through ERREXIT with no object of this frame left to destroy.
jvirt_barray_ptr jpeg_coefficients::request(j_common_ptr cinfo, int pool_id, boolean, JDIMENSION blocks_per_row,
                                            JDIMENSION rows, JDIMENSION)
{
    array* a = new (std::nothrow) array();
    if (a == nullptr || !of(cinfo)->adopt(a))
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    a->pool_id = pool_id;
    a->blocks_per_row = blocks_per_row;
    a->rows = rows;
    return reinterpret_cast<jvirt_barray_ptr>(a);
}

void jpeg_coefficients::realize(j_common_ptr cinfo)
{
    jpeg_coefficients* self = of(cinfo);
    // libjpeg's own arrays come first; ours that an earlier call mapped are then skipped and keep
    // their coefficients.
    self->m_realize(cinfo);
    for (const std::unique_ptr<array>& a : self->m_arrays) {
        if (a->memory == nullptr && !a->map())
            ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 1);
    }
}

JBLOCKARRAY jpeg_coefficients::access(j_common_ptr cinfo, jvirt_barray_ptr handle, JDIMENSION start_row,
                                      JDIMENSION rows, boolean)
{
    array* a = reinterpret_cast<array*>(handle);
    // Subtracting avoids the wrap start_row + rows could have: of 10 rows, 3 from row 8 are
    // refused because 3 > 2.
    if (a->memory == nullptr || start_row > a->rows || rows > a->rows - start_row)
        ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
    return a->row_pointers.data() + start_row;
}

bool jpeg_coefficients::adopt(array* a)
{
    try {
        m_arrays.emplace_back(a);
    } catch (const std::bad_alloc&) {
        // The vector threw before it took the pointer, so it is still ours to delete.
        delete a;
        return false;
    }
    return true;
}

void jpeg_coefficients::release(int pool_id)
{
    m_arrays.erase(std::remove_if(m_arrays.begin(), m_arrays.end(),
                                  [pool_id](const std::unique_ptr<array>& a) { return a->pool_id == pool_id; }),
                   m_arrays.end());
}

void jpeg_coefficients::free_pool(j_common_ptr cinfo, int pool_id)
{
    jpeg_coefficients* self = of(cinfo);
    self->release(pool_id);
    self->m_free_pool(cinfo, pool_id);
}

void jpeg_coefficients::self_destruct(j_common_ptr cinfo)
{
    jpeg_coefficients* self = of(cinfo);
    // All pools end together, so no pool is matched here. libjpeg's method goes last because it
    // frees the manager itself.
    self->m_arrays.clear();
    self->m_self_destruct(cinfo);
}
