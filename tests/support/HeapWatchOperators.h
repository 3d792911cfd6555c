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
// The nothrow forms too (std::stable_sort's buffer comes from them): left to the sanitizer's runtime, they would hand
// out blocks that the free() above takes back as a mismatch.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    heapwatch::Requested(size);
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { heapwatch::Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { heapwatch::Release(p); }
