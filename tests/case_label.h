// SPDX-License-Identifier: MIT
// Names parameterised test cases by the `label` member of their parameter.
#ifndef D88CUT_TESTS_CASE_LABEL_H
#define D88CUT_TESTS_CASE_LABEL_H

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace d88test {

// Prints a case as its label wherever GoogleTest shows a parameter, in
// place of a dump of its bytes. A test file takes it into the namespace of
// its case types with `using d88test::operator<<;`.
template <typename Case>
auto operator<<(std::ostream& out, const Case& testCase) -> decltype(testCase.label, out)
{
    return out << testCase.label;
}

struct CaseLabel {
    template <typename Param>
    std::string operator()(const ::testing::TestParamInfo<Param>& testCase) const
    {
        return testCase.param.label;
    }
};

}  // namespace d88test

#endif
