// The catalog and job calls the library tests script and count on the host.

#pragma once

namespace palomir::library::testing {

inline constexpr const char* kCount = "palomir.v1.CatalogService/CountVersions";
inline constexpr const char* kFolders = "palomir.v1.CatalogService/ListFolders";
inline constexpr const char* kGetJob = "palomir.v1.JobService/GetJob";
inline constexpr const char* kGetVersion = "palomir.v1.CatalogService/GetVersion";
inline constexpr const char* kImport = "palomir.v1.CatalogService/StartImport";
inline constexpr const char* kItems = "palomir.v1.JobService/GetJobItems";
inline constexpr const char* kQuery = "palomir.v1.CatalogService/QueryVersions";
inline constexpr const char* kWhere = "palomir.v1.CatalogService/QueryWhereAndWhen";

}  // namespace palomir::library::testing
