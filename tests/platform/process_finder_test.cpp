/*
 * Checks that the first id in a list of lines is taken, that blank output gives no id, and that
 * text, zero or a negative number throws.
 */
#include "platform/process_finder.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(ProcessFinder, TheFirstIdListedIsTheOneFound) {
    const std::pair<const char*, std::optional<qint64>> found[] = {{"", std::nullopt},
                                                                   {"  \n", std::nullopt},
                                                                   {"4242\n", 4242},
                                                                   {" 17 ", 17},
                                                                   {"12\n34\n", 12}};
    for (const auto& [output, pid] : found)
        EXPECT_EQ(platform::parse_process_id(QString::fromUtf8(output)), pid) << output;
    // The last case starts with a usable 12 and must still throw: later lines are checked too.
    for (const char* output : {"abc", "-5", "0", "12\nx\n"})
        EXPECT_THROW(platform::parse_process_id(QString::fromUtf8(output)), std::runtime_error)
            << output;
}

} // namespace
