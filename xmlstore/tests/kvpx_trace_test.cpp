// What the store writes into the trace at the highest level: no marked value in
// the clear, and the line for a hook that throws.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvtest_support.h"

namespace {

std::vector<std::string> probe_trace(const kvtest::TempDir& dir) {
    const std::string path = dir.file("store.trc");
    int rc = kvtest::run_process(kvtest::quote(kvtest::self_dir() + "kvpx_trace_probe.exe"),
                                 {{"KVPT_TRACELEVEL", "9>" + path}});
    EXPECT_EQ(0, rc);
    return kvtest::read_lines(path);
}

TEST(StoreTrace, MarkedValuesNeverInTheClear) {
    kvtest::TempDir dir;
    const std::vector<std::string> lines = probe_trace(dir);
    EXPECT_FALSE(kvtest::grep(lines, "KVPXObj::setVal").empty());
    EXPECT_EQ(3u, kvtest::grep(lines, "Ret=(marked value)").size());
    EXPECT_EQ(1u, kvtest::grep(lines, "Ret=shown-value").size());  // the trace shows plain values
    EXPECT_EQ(std::vector<std::string>(), kvtest::grep(lines, "Zq7-probe-secret"));
}

TEST(StoreTrace, HookExceptionIsTraced) {
    kvtest::TempDir dir;
    const std::vector<std::string> lines = probe_trace(dir);
    const std::vector<std::string> hits = kvtest::grep(lines, "KVPXObj::raiseEv : Callback exception : ");
    EXPECT_FALSE(hits.empty());
    for (const std::string& l : hits) EXPECT_NE(std::string::npos, l.find("[lv:2]")) << l;
}

}  // namespace
