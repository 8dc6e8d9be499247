// SPDX-License-Identifier: MIT
#include "sector_status.h"

#include <algorithm>
#include <iterator>

#include "d88_format.h"

namespace {

// Turns a status byte into words by searching a small fixed table from its start.
struct StatusName {
    std::uint8_t status;
    const char* name;
};

constexpr StatusName kStatusNames[] = {
    {d88::kStatusNormal, "normal"},
    {d88::kStatusDeletedData, "deleted-data mark"},
    {d88::kStatusIdCrcError, "ID CRC error"},
    {d88::kStatusDataCrcError, "data CRC error"},
    {d88::kStatusNoAddressMark, "no address mark"},
    {d88::kStatusNoDataMark, "no data mark"},
};

}  // namespace

const char* statusName(std::uint8_t status)
{
    const auto* found = std::find_if(std::begin(kStatusNames), std::end(kStatusNames),
                                     [status](const StatusName& entry) { return entry.status == status; });
    // Both results are string literals, so the pointer stays valid as long as the program runs and
    // the caller must not free it.
    return found == std::end(kStatusNames) ? "unknown" : found->name;
}
