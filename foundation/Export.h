#pragma once

// SEKVORA_API marks the library's public surface. The library is compiled with
// hidden visibility, so the shared library exports what carries this mark and
// nothing else: internals stay out of its symbol table and its ABI. The static
// library carries the same marks, where they change nothing for its users.
//
// SEKVORA_LOCAL keeps a nested helper of an exported class (declared in its
// header, defined in its sources) out of the export as well: without it the
// helper would inherit the class's visibility, and its internals with it.
#if defined(__GNUC__) || defined(__clang__)
#define SEKVORA_API __attribute__((visibility("default")))
#define SEKVORA_LOCAL __attribute__((visibility("hidden")))
#else
#define SEKVORA_API
#define SEKVORA_LOCAL
#endif
