/*
 * Runs the probe in a process of its own, since the trace level is fixed when the library loads,
 * and reads back the lines it wrote.
 */
#include "trace_test_util.h"

#include <cstdlib>

int run_probe(const std::string& setting, const std::string& scenario,
              const std::string& probe_dir) {
    return kvtest::run_process(kvtest::quote(probe_dir + "trace_probe.exe") + " " + scenario,
                               {{"KVPT_TRACELEVEL", setting}});
}

std::vector<std::string> trace_lines(const kvtest::TempDir& dir, const std::string& level,
                                     const std::string& scenario) {
    const std::string path = dir.file("probe.trc");
    run_probe(level + ">" + path, scenario);
    return kvtest::read_lines(path);
}

long observed_level(const std::vector<std::string>& lines) {
    long best = -1;
    for (const auto& l : lines) {
        size_t at = l.find("probe lv=");
        if (at == std::string::npos) continue;
        // 9 is the length of "probe lv=", so atol starts at the digits: "probe lv=12" gives 12.
        long lv = atol(l.c_str() + at + 9);
        if (lv > best) best = lv;
    }
    return best;
}
