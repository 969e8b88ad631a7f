// Linked into every test program: its output goes out as it is written.
// Through a pipe (CTest, Wine) the C runtime would otherwise keep it in a
// buffer, and a test ended at its time-out would leave no line to read.
#include <cstdio>

namespace {

const bool unbuffered = [] {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    return true;
}();

}  // namespace
