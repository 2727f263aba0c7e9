/*
 * Arms the allocator to fail its second allocation and checks that the first and third around it
 * succeed.
 */
#include <gtest/gtest.h>

#include "api/memory.h"

TEST(Memory, InjectedFailureHitsTheNthAllocation) {
    vyko::setAllocationFailure(2);
    void *a = vyko::allocate(8);
    void *b = vyko::allocate(8);
    void *c = vyko::allocate(8);
    vyko::setAllocationFailure(0);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_NE(c, nullptr);
    vyko::release(a);
    vyko::release(c);
}
