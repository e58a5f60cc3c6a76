// Writes the synthetic RAW fixtures into the folder given as its one argument;
// the build runs it once per build tree. Without the Elephants photograph it
// writes nothing and says why: the tests that need the files then skip.

#include <cstdio>

#include "elephants_mosaic.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const palomir::Status written = palomir::testing::write_synthetic_raw_fixtures(argv[1]);
    if (!written) {
        std::fprintf(stderr, "synthetic RAW fixtures not made: %s\n",
                     palomir::describe_error(written.error()).c_str());
        return written.error().code() == palomir::ErrorCode::file_missing ? 0 : 1;
    }
    return 0;
}
