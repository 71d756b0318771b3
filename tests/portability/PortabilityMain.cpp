#include <cstdio>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
#if ANVIL_TEST_FUSED_MULTIPLY_ADD
    // The code under test is built for a processor with fused multiply-add; on one without it would
    // stop at its first such instruction.
    if (!__builtin_cpu_supports("fma")) {
        std::fprintf(stderr, "this processor has no fused multiply-add: the processor-independence tests "
                             "cannot run here\n");
        return 0;
    }
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
