/*
 * Compresses RGB rows into a JPEG written through a vz_file. Creating the encoder also starts the
 * compression, rows are then written from the top down, and destroying the encoder finishes the
 * datastream. A fatal error clears m_started, after which rows are refused and the finish is
 * skipped.
 */
#include "VuzOrev/jpeg_rw.h"
#include "VuzOrev/vz_jpeg.h"

namespace {

// Encoder over libjpeg's compression record; a fatal error (a write that
// failed) jumps back into the operation that called the library, which
// aborts the file and fails from then on.
class jpeg_output_impl : public jpeg_output
{
public:
    jpeg_output_impl(vz_file* out, int width, int height, int quality);
    ~jpeg_output_impl() override;

    bool is_valid() const { return m_started; }
    bool write_scanline(const uint8_t* rgb_row) override;

private:
    jpeg_compress_struct m_cinfo;
    jpeg_error_jump m_error;
    jpeg_rw_dest* m_dest = nullptr;
    // Tells whether there is a record to abort or destroy; m_started tells whether a file is open
    // in it.
    bool m_created = false;
    bool m_started = false;

    void abort_file();
};

jpeg_output_impl::jpeg_output_impl(vz_file* out, int width, int height, int quality)
{
    // The error handler must be in place before the record is created, as creation can itself
    // fail.
    m_cinfo.err = jpeg_setup_error_jump(&m_error);
    if (setjmp(m_error.m_jump) != 0) {
        abort_file();
        return;
    }
    jpeg_create_compress(&m_cinfo);
    m_created = true;
    m_dest = jpeg_setup_rw_dest(&m_cinfo, out);
    m_cinfo.image_width = static_cast<JDIMENSION>(width);
    m_cinfo.image_height = static_cast<JDIMENSION>(height);
    m_cinfo.input_components = 3;
    m_cinfo.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so it is set before them, and the quality after them,
    // or they would reset it.
    jpeg_set_defaults(&m_cinfo);
    jpeg_set_quality(&m_cinfo, quality, TRUE);
    jpeg_start_compress(&m_cinfo, TRUE);
    m_started = true;
}

jpeg_output_impl::~jpeg_output_impl()
{
    if (m_started) {
        // Finishing with fewer rows than the height is a libjpeg error too, and also ends in the
        // abort.
        if (setjmp(m_error.m_jump) != 0)
            abort_file();
        else
            jpeg_finish_compress(&m_cinfo);
    }
    if (m_created)
        jpeg_destroy_compress(&m_cinfo);
    delete m_dest;
}

void jpeg_output_impl::abort_file()
{
    if (m_created)
        jpeg_abort_compress(&m_cinfo);
    m_started = false;
}

bool jpeg_output_impl::write_scanline(const uint8_t* rgb_row)
{
    if (!m_started)
        return false;
    // Set again on each call: the constructor's jump buffer died when the constructor returned.
    if (setjmp(m_error.m_jump) != 0) {
        abort_file();
        return false;
    }
    // libjpeg takes non-const rows but only reads them.
    JSAMPROW rows[1] = {const_cast<JSAMPLE*>(rgb_row)};
    return jpeg_write_scanlines(&m_cinfo, rows, 1) == 1;
}

}  // namespace

jpeg_output* jpeg_output::create(vz_file* out, int width, int height, int quality)
{
    jpeg_output_impl* encoder = new jpeg_output_impl(out, width, height, quality);
    if (encoder->is_valid())
        return encoder;
    delete encoder;
    return nullptr;
}
