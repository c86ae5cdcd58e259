// Deterministic test data for the bench: varied 30-character subject names (mixed case,
// about one in ten a case variant or copy of an earlier name) and full subject records.
#pragma once

#include <cstdint>
#include <string>

#include "storage/record.h"

namespace corvane::bench {

uint64_t mix(uint64_t x);  // splitmix64 finaliser
// The name of record i (0-based), exactly 30 characters.
std::string name_of(uint64_t i);
// Fills every field of a subject record for record i.
void fill_subject(uint64_t i, storage::RecordBuffer& r);

}  // namespace corvane::bench
