// Makes a catalog for the tests of the loaded library, in a process of its own:
// the catalog module carries the compiled schema, which a process that loads
// the library must not hold a second copy of.
//
//   palomir_capi_catalog_maker PACKAGE
//       creates the catalog in PACKAGE and writes its identity and a newline
//       to standard output.

#include <cstdio>

#include "palomir/catalog/catalog.hpp"
#include "palomir/foundation/error.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PACKAGE\n", argv[0]);
        return 2;
    }
    palomir::Result<palomir::catalog::Catalog> catalog =
        palomir::catalog::Catalog::open(argv[1], true);
    if (!catalog.ok()) {
        std::fprintf(stderr, "%s\n", palomir::describe_error(catalog.error()).c_str());
        return 1;
    }
    palomir::Result<std::string> identity = palomir::catalog::catalog_id(*catalog);
    if (!identity.ok()) {
        std::fprintf(stderr, "%s\n", palomir::describe_error(identity.error()).c_str());
        return 1;
    }
    std::printf("%s\n", identity->c_str());
    return 0;
}
