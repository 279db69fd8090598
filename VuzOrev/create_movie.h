// The engine's entry points for loading a page: movies from a file or a
// memory buffer, refused when the data is shorter or longer than the file
// says (a file still being written), and the header values alone.
#pragma once

class movie_def_impl;

// A new definition the caller owns, or null when the data cannot be opened,
// fails the size check or is not a well-formed SWF. Starting a load also
// starts a new texture generation.
movie_def_impl* create_movie(const char* path);
movie_def_impl* create_movie_mem(void* data, int len);
// The same without the new texture generation.
movie_def_impl* create_movie_sub(const char* path);
movie_def_impl* create_movie_sub_mem(void* data, int len);

// Header values of an SWF file or buffer; sizes in pixels rounded to the
// nearest. Outputs given as null are skipped; when the data is not SWF only
// *version is set, to 0.
void get_movie_info(const char* path, int* version, int* width, int* height, float* frame_rate, int* frame_count);
void get_movie_info_mem(void* data, int len, int* version, int* width, int* height, float* frame_rate,
                        int* frame_count);
