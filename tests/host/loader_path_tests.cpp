// A path that runs through a regular file ("lib.so/x") names nothing, like a missing file: the
// loader reports it in the not-found class, not as a failure of another kind.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "sehost/host.h"

using namespace sehost;

namespace {

TEST(LoaderPaths, PathThroughARegularFileIsNotFound) {
    const std::string text = std::string(HOST_TEST_SCRATCH_DIR) + "/plain.txt";
    std::ofstream(text) << "a regular file\n";
    const std::string paths[] = {std::string(HOST_TEST_HALF_LIBRARY) + "/x",
                                 std::string(HOST_TEST_TINY_LIBRARY) + "/lib.so",
                                 text + "/x/y.so"};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        LoadError error = LoadError::None;
        std::string message;
        EXPECT_EQ(Library::Open(path, &error, &message), nullptr);
        EXPECT_EQ(error, LoadError::NoSuchFile) << message;
        EXPECT_EQ(message, path + ": no such file: nothing at that path");
    }
}

}  // namespace
