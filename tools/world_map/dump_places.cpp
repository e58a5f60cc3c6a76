// Prints every town libgeonames knows, one line each: index, latitude,
// longitude, population and name, separated by tabs. The name is in the
// language of the environment (gettext's LANGUAGE under a UTF-8 locale), so the
// build runs this once per language. Usage: palomir_world_map_places OUTPUT
#include <geonames.h>

#include <clocale>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    std::setlocale(LC_ALL, "");
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const int count = geonames_get_n_cities();
    for (int index = 0; index < count; ++index) {
        GeonamesCity* city = geonames_get_city(index);
        if (city == nullptr) {
            std::fprintf(stderr, "town %d is missing\n", index);
            return 1;
        }
        const char* name = geonames_city_get_name(city);
        if (name == nullptr || std::strpbrk(name, "\t\n") != nullptr) {
            std::fprintf(stderr, "town %d has a name that cannot be listed\n", index);
            return 1;
        }
        std::fprintf(out, "%d\t%.17g\t%.17g\t%u\t%s\n", index, geonames_city_get_latitude(city),
                     geonames_city_get_longitude(city), geonames_city_get_population(city), name);
        geonames_city_free(city);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
