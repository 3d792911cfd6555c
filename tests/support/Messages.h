#pragma once

// What the library raised, for the tests of every folder.

#include "foundation/Exception.h"
#include "foundation/Types.h"

namespace testsupport {

// The message of the library Exception that `run` raises; empty when it raises none. Anything else leaves as it is.
template <class F>
sekvora::String MessageOf(F&& run) {
    try {
        run();
    } catch (const sekvora::Exception& e) {
        return e.Message();
    }
    return {};
}

}  // namespace testsupport
