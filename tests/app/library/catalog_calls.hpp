// The catalog and job calls the library tests script and count on the host.

#pragma once

namespace palomir::library::testing {

inline constexpr const char* k_count = "palomir.v1.CatalogService/CountVersions";
inline constexpr const char* k_folders = "palomir.v1.CatalogService/ListFolders";
inline constexpr const char* k_get_job = "palomir.v1.JobService/GetJob";
inline constexpr const char* k_get_version = "palomir.v1.CatalogService/GetVersion";
inline constexpr const char* k_import = "palomir.v1.CatalogService/StartImport";
inline constexpr const char* k_items = "palomir.v1.JobService/GetJobItems";
inline constexpr const char* k_query = "palomir.v1.CatalogService/QueryVersions";

}  // namespace palomir::library::testing
