#pragma once

// The replaced global allocation functions that HeapWatch.h watches through. They may be defined once per program:
// include this in one source file of a test executable.

#include <cstdlib>
#include <new>

#include "support/HeapWatch.h"

void* operator new(std::size_t size) {
    heapwatch::Requested(size);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
// Release is not inlined, so GCC does not take its free() for a mismatch with the new expressions it sees elsewhere.
void operator delete(void* p) noexcept { heapwatch::Release(p); }
void operator delete[](void* p) noexcept { heapwatch::Release(p); }
void operator delete(void* p, std::size_t) noexcept { heapwatch::Release(p); }
void operator delete[](void* p, std::size_t) noexcept { heapwatch::Release(p); }
