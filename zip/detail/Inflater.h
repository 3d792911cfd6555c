#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "../../foundation/Types.h"
#include "../../foundation/detail/KernelSeam.h"

// The inflater seam: raw deflate (RFC 1951) decoders behind one interface, in a kernel list that ends in zlib, the
// reference every other entry is held against in the tests. The reader inflates through the chosen entry;
// InflaterProvider() says which it is.
namespace sekvora::zip::detail {

enum class InflateStatus : std::uint8_t {
    more,      // all input taken or all output room given; the stream goes on
    finished,  // the final block is inflated; input after it is left alone
    damaged,   // the data is not deflate; Reason() says why
};

class InflateEngine {
public:
    virtual ~InflateEngine() = default;
    // Inflates from [in, in + inLength) into [out, out + outLength), advancing both by what was taken and given.
    virtual InflateStatus Inflate(const Byte*& in, std::size_t& inLength, Byte*& out, std::size_t& outLength) = 0;
    // After `more` with all input taken and output room left: true when the data so far ends exactly after a
    // complete block that is not the final one, on a byte boundary, with nothing held back. A stream cut there can
    // be continued by an inflater that starts afresh.
    virtual bool AtBlockBoundary() const = 0;
    // Why the data was refused, after `damaged`.
    virtual String Reason() const = 0;
};

// Makes a fresh engine, with no history; raises Exception when it cannot.
using MakeInflater = std::unique_ptr<InflateEngine> (*)();
using InflaterKind = sekvora::detail::Kernel<MakeInflater>;

// Every entry, fastest first; the last, "portable", is zlib.
sekvora::detail::KernelList<MakeInflater> InflaterKernels();
const InflaterKind& InflaterChosen();
const char* InflaterProvider();

}  // namespace sekvora::zip::detail
