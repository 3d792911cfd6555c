#pragma once

// SEKVORA_API marks the library's public surface. The library is compiled with
// hidden visibility, so the shared library exports what carries this mark and
// nothing else: internals stay out of its symbol table and its ABI. The static
// library carries the same marks, where they change nothing for its users.
#if defined(__GNUC__) || defined(__clang__)
#define SEKVORA_API __attribute__((visibility("default")))
#else
#define SEKVORA_API
#endif
