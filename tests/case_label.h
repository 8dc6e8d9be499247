// SPDX-License-Identifier: MIT
// Names parameterised test cases by the `label` member of their parameter.
#ifndef D88CUT_TESTS_CASE_LABEL_H
#define D88CUT_TESTS_CASE_LABEL_H

#include <gtest/gtest.h>

#include <string>

namespace d88test {

struct CaseLabel {
    template <typename Param>
    std::string operator()(const ::testing::TestParamInfo<Param>& testCase) const
    {
        return testCase.param.label;
    }
};

}  // namespace d88test

#endif
