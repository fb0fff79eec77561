// What the engine writes to the trace: its sources and component when it loads,
// and of its functions only the player check.
#include "kvpd_driver.h"
#include "kvtest_support.h"

namespace {

std::string traced_run() {
    kvtest::TempDir dir;
    const std::string trace = dir.file("engine.trc");
    const std::string probe = kvtest::self_dir() + "kvpd_first_id.exe";
    EXPECT_EQ(1, kvtest::run_process(kvtest::quote(probe), {{"KVPT_TRACELEVEL", "7>" + trace}}));
    // The trace file is written in text mode: lines end in "\r\n".
    std::string text;
    for (char c : kvtest::read_file(trace))
        if (c != '\r') text += c;
    return text;
}

TEST(KvpdTrace, SourcesAndComponentAnnounceThemselves) {
    const std::string text = traced_run();
    const char* const blocks[] = {
        "component = KVPDFWIN\n    module = kvpdfwin.cpp\n",
        "component = KVPDFWIN\n    module = kvpdfw_dlg.cpp\n",
        "component = KVPDFWIMPL\n    module = kvpdfw_impl.cpp\n",
        "component = FLASHDLG\n    module = flash_dlg.cpp\n",
        "COMPONENT_ENTRY :\n    component = KVPDFWIN\n    version = 1.0\n    build = KVPDFWIN_DEV\n",
    };
    for (const char* block : blocks) EXPECT_NE(std::string::npos, text.find(block)) << block;
}

TEST(KvpdTrace, OnlyThePlayerCheckIsTraced) {
    const std::string text = traced_run();
    EXPECT_NE(std::string::npos, text.find("CheckShockwaveFlashVersion : Entry"));
    EXPECT_NE(std::string::npos, text.find("CheckShockwaveFlashVersion : Ret=TRUE"));
    // Each source writes its module block; kvpdfwin.cpp the component block too.
    const std::pair<const char*, int> sources[] = {
        {"(kvpdfwin.cpp,", 2}, {"(kvpdfw_dlg.cpp,", 1}, {"(kvpdfw_impl.cpp,", 1}};
    for (const auto& source : sources) {
        const char* module = source.first;
        size_t at = 0;
        int lines = 0;
        while ((at = text.find(module, at)) != std::string::npos) {
            ++lines;
            ++at;
        }
        EXPECT_EQ(source.second, lines) << module << ": its blocks only";
    }
}

}  // namespace
