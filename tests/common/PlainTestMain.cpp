// The test program of an area that links nothing of the product (it loads the built plug-in as a
// host does): each case isolated as in TestMain.cpp, without JUCE.

#include "common/CaseHome.h"

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    testhome::isolateThisCase (argc, argv);
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
