// Base of parameterised test cases that carry a label: GoogleTest prints the
// label for a failing case and names the instance after it.
#pragma once

#include <ostream>
#include <string>

struct LabelledCase {
    const char* label;
};

inline std::ostream& operator<<(std::ostream& out, const LabelledCase& c)
{
    return out << c.label;
}

// For INSTANTIATE_TEST_SUITE_P: the instance's name is the case's label.
struct CaseLabel {
    template <class Info> std::string operator()(const Info& info) const { return info.param.label; }
};
