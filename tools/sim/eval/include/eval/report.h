// The evaluation table, printed a row at a time.
#pragma once

#include <cstdio>

#include "eval/run_case.h"

namespace sim::eval {

void printTableHeader(std::FILE* out);
void printTableRow(std::FILE* out, const CaseResult& result);

}  // namespace sim::eval
