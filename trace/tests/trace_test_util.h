#ifndef TRACE_TEST_UTIL_H
#define TRACE_TEST_UTIL_H

#include "kvtest_support.h"

#include <string>
#include <vector>

// Runs trace_probe with KVPT_TRACELEVEL set to `setting` (kvtest::kUnset: not set).
// Returns the probe's exit code.
int run_probe(const std::string& setting, const std::string& scenario = "calls",
              const std::string& probe_dir = kvtest::self_dir());

// Runs the probe at `level` with its trace going to a file in `dir`; returns its lines.
std::vector<std::string> trace_lines(const kvtest::TempDir& dir, const std::string& level,
                                     const std::string& scenario = "calls");

// Highest N of the probe's "probe lv=N" lines; -1 when there is none.
long observed_level(const std::vector<std::string>& lines);

#endif
