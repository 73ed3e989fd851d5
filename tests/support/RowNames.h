#pragma once
// Readable rows for the parameterised suites. gtest prints a row type it does
// not know as raw bytes: in the test list, in the ctest names taken from it and
// in every failure. Each row type has one PrintTo beside it that prints the row
// as an identifier (its own name field where it has one); RowName names the
// tests by that same text.
#include <gtest/gtest.h>

#include <string>

namespace hxtest
{

// Name generator for INSTANTIATE_TEST_SUITE_P.
struct RowName {
    template <class Row> std::string operator()(const ::testing::TestParamInfo<Row>& info) const
    {
        return ::testing::PrintToString(info.param);
    }
};

} // namespace hxtest
