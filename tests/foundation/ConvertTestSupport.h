#pragma once

#include <gtest/gtest.h>

#include <typeinfo>

#include "foundation/Exception.h"
#include "foundation/Types.h"

namespace converttest {

// Runs f and returns the message of the Exception it raises; fails if the
// exception is one of the two ESekvora classes (the converter raises the base
// class), something else altogether, or nothing.
template <class F>
sekvora::String BaseExceptionMessage(F f) {
    try {
        f();
    } catch (const sekvora::Exception& e) {
        EXPECT_EQ(typeid(e), typeid(sekvora::Exception)) << "raised " << typeid(e).name();
        return e.Message();
    } catch (...) {
        ADD_FAILURE() << "raised something other than the library's Exception";
        return {};
    }
    ADD_FAILURE() << "nothing was raised";
    return {};
}

}  // namespace converttest
