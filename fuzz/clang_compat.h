// Included first in every C++ file of the fuzz configuration.
//
// libstdc++ 12 defines std::expected only when the compiler reports C++20
// concepts in full (__cpp_concepts >= 202002L). clang has implemented what
// that header needs (conditionally trivial special members) since 16, yet
// reports an older value until 19, so the header would come out empty.
#pragma once

#if defined(__clang__) && __clang_major__ >= 16 && __cpp_concepts < 202002L
#undef __cpp_concepts
#define __cpp_concepts 202002L
#endif
