// The fuzz targets' promise check: a broken promise says which, and stops so that libFuzzer
// keeps the input.
#pragma once

#include <cstdio>
#include <cstdlib>

#define check(condition)                                                           \
    do {                                                                           \
        if (!(condition)) {                                                        \
            std::fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                          \
        }                                                                          \
    } while (false)
