// The embedded page texts and images, generated from this directory's files by WebPages.cmake:
// their bytes (WebFiles.h) and their lengths.
#pragma once

#include <cstdint>

extern "C" {
extern const int32_t DEFAULT_LEN;
extern const int32_t ZELLOGO_LEN;
extern const int32_t ZELTAGLINE_LEN;
extern const int32_t SAMPLE_LEN;
}
