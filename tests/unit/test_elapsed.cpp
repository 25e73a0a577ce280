// Milliseconds between two clock readings: the pauses between the tries of
// the program's own X connection are added up with this, and it gives up
// once they come to a second.
#include <gtest/gtest.h>

#include <ctime>
#include <ostream>

#include "platform/elapsed.h"

namespace {

struct SpanCase {
    const char *name;
    struct timespec from;
    struct timespec to;
    long ms;
};

void PrintTo(const SpanCase &c, std::ostream *out)
{
    *out << c.name;
}

// The same pauses, inside a second and across one.
const SpanCase SPAN_CASES[] = {
    {"WithinASecond", {7, 100000000}, {7, 200000000}, 100},
    {"AcrossASecond", {7, 950000000}, {8, 50000000}, 100},
    {"FromTheSecondsLastNanosecond", {7, 999999999}, {8, 99999999}, 100},
    {"OverSeveralSeconds", {7, 500000000}, {10, 250000000}, 2750},
    {"PartOfAMillisecondWithinASecond", {7, 0}, {7, 99500000}, 99},
    {"PartOfAMillisecondAcrossASecond", {7, 999500000}, {8, 99000000}, 99},
    {"LessThanAMillisecondAcrossASecond", {7, 999999999}, {8, 0}, 0},
};

class Elapsed : public ::testing::TestWithParam<SpanCase> {};

TEST_P(Elapsed, CountsThePauseWhicheverSecondItStartsIn)
{
    const SpanCase &c = GetParam();
    EXPECT_EQ(ms_between(c.from, c.to), c.ms);
}

INSTANTIATE_TEST_SUITE_P(Elapsed, Elapsed, ::testing::ValuesIn(SPAN_CASES),
                         [](const ::testing::TestParamInfo<SpanCase> &info) { return info.param.name; });

}  // namespace
