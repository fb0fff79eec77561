/*
 * Formats the bracketed build text once into a static buffer and writes the version banner to both
 * the log and the trace. Both outputs and kvpm_ver take the text from KVPM_BuildText, so they
 * agree within one build.
 */
#include "kvpm_ver.h"

#include "kvptlib.h"

#include <cstdio>

namespace {

const char* const BUILD_ID = "SP_2.1.8_B";
const char* const PRODUCT_TEXT = "Kelvarion ZevuDevod 2.1.8b";
const char* const STARS = "*********";

char s_build_text[256];

bool fill_build_text() {
    snprintf(s_build_text, sizeof s_build_text, "[%s-%s-%s]", BUILD_ID, __DATE__, __TIME__);
    return true;
}

}  // namespace

const char* KVPM_BuildText() {
    // The initialiser of a function static runs once, even when several threads make the first
    // call together, so the buffer is not rewritten while a caller reads it.
    static const bool filled = fill_build_text();
    (void)filled;
    return s_build_text;
}

void KVPM_TraceVersion() {
    // Registered anew at every banner, so the trace shows it beside the banner.
    KVTraceModule trace("KVPMVER", __FILE__, __LINE__, __DATE__, __TIME__, __TIMESTAMP__);
    KVTraceFuncEntry fe(&trace, "KVPM_TraceVersion", __LINE__);
    // A negative level is shown as 0.
    const long level = trace.level() > 0 ? trace.level() : 0;
    __kvpt_module.print(KVLT_TAG_INFO, "%s", STARS);
    __kvpt_module.print(KVLT_TAG_INFO, "Version : %s", PRODUCT_TEXT);
    __kvpt_module.print(KVLT_TAG_INFO, "Build   : %s", KVPM_BuildText());
    __kvpt_module.print(KVLT_TAG_INFO, "Trace   : %ld", level);
    __kvpt_module.print(KVLT_TAG_INFO, "%s", STARS);
    fe.print(KVPT_LV_INFO, __LINE__, "Version : %s", PRODUCT_TEXT);
    fe.print(KVPT_LV_INFO, __LINE__, "Build   : %s", KVPM_BuildText());
    fe.print(KVPT_LV_INFO, __LINE__, "Log     : %s",
             __kvpt_module.log_active() ? KVLT_TRUE : KVLT_FALSE);
    fe.print(KVPT_LV_INFO, __LINE__, "Trace   : %ld", level);
    fe.exitln(__LINE__);
}
