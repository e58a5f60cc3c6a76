/* Compiled as strict C11: the C interface's headers must stay plain C, and
 * their layout assertions must hold for a C compiler too. */

#include "palomir/palomir_backend.h"

/* Reads a surface through the inline accessors only, as a C receiver would. */
uint64_t palomir_test_surface_row_bytes(const palomir_surface* surface);

uint64_t palomir_test_surface_row_bytes(const palomir_surface* surface) {
    return palomir_surface_bytes_per_row(surface) * palomir_surface_height(surface);
}
