#include "palomir/catalog/lens_profiles.hpp"

namespace palomir::catalog::detail {

Status purge_deleted_lens_profiles(Connection& connection) {
    return connection.run(
        "DELETE FROM lens_profiles WHERE deleted = 1"
        " AND NOT EXISTS (SELECT 1 FROM history_lens_profiles h"
        " WHERE h.profile_id = lens_profiles.profile_id)"
        " AND NOT EXISTS (SELECT 1 FROM preset_lens_profiles p"
        " WHERE p.profile_id = lens_profiles.profile_id)",
        {});
}

}  // namespace palomir::catalog::detail
