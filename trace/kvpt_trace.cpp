// Trace modules, function entries and component entries.
#include "kvptlib.h"

#include "kvpt_core.h"
#include "kvlock.h"

namespace {

const char* const UNDEFINED = "undefined";

}  // namespace

// The level is copied once, here; function entries take theirs from this object. With tracing off
// it stays -1, which silences them. Strings are kept as pointers, not copied, and module_ points
// into path, so the arguments must outlive the object; literals such as __FILE__ do.
KVTraceModule::KVTraceModule(const char* component, const char* path, long line,
                             const char* date, const char* time, const char* modified)
    : module_(UNDEFINED), component_(UNDEFINED), level_(-1) {
    KVLTCore& s = KVLTCore::instance();
    if (s.level <= 0) return;
    if (component) component_ = component;
    module_ = kvpt_file_part(path);
    level_ = s.level;
    // At levels 1 to 3 the module is registered with its level but writes no MODULE_ENTRY block.
    if (level_ < KVPT_LV_INFO) return;
    KVLock guard(&s.lock);
    if (!s.tracing()) return;
    s.write_line(s.trace_file,
                 KVPT_LINE_PREFIX "MODULE_ENTRY :\n    component = %s\n    module = %s\n"
                 "    modified = %s\n    compiled = %s %s\n    path = %s\n",
                 static_cast<long>(GetCurrentThreadId()), static_cast<long>(KVPT_LV_INFO), module_,
                 line, component_, module_, kvpt_or_undefined(modified), kvpt_or_undefined(date),
                 kvpt_or_undefined(time), kvpt_or_undefined(path));
}

KVTraceModule::~KVTraceModule() {}

KVTraceModule& KVTraceModule::operator=(const KVTraceModule& other) {
    module_ = other.module_;
    component_ = other.component_;
    level_ = other.level_;
    return *this;
}

const char* KVTraceModule::module() const { return module_; }
const char* KVTraceModule::component() const { return component_; }
long KVTraceModule::level() const { return level_; }

// With tracing off or a NULL module, level_ stays -1 and later print and exitln calls return at
// once. The thread id is taken here and reused for each line of this entry.
KVTraceFuncEntry::KVTraceFuncEntry(KVTraceModule* module, const char* func, long line)
    : func_(UNDEFINED), module_(UNDEFINED), thid_(0), level_(-1), exited_(0) {
    KVLTCore& s = KVLTCore::instance();
    if (s.level <= 0 || !module) return;
    level_ = module->level();
    if (level_ < KVPT_LV_ERROR) return;
    thid_ = static_cast<long>(GetCurrentThreadId());
    if (func) func_ = func;
    if (module->module()) module_ = module->module();
    // Entry and Exit lines need level 7. At level 5, say, print still writes messages up to 5, but
    // without the lines around them.
    if (level_ < KVPT_LV_LOW) return;
    KVLock guard(&s.lock);
    // Whether tracing is on is asked under the lock; if it is off, the NULL file makes write_line
    // do nothing.
    s.write_line(s.tracing() ? s.trace_file : NULL, KVPT_LINE_PREFIX "%s : Entry\n", thid_,
                 static_cast<long>(KVPT_LV_LOW), module_, line, func_);
}

// Covers returns and exceptions that bypass an explicit exitln: the Exit line then shows line
// number 0. After an explicit call this does nothing.
KVTraceFuncEntry::~KVTraceFuncEntry() { exitln(0); }

KVTraceFuncEntry& KVTraceFuncEntry::operator=(const KVTraceFuncEntry& other) {
    func_ = other.func_;
    module_ = other.module_;
    thid_ = other.thid_;
    level_ = other.level_;
    exited_ = other.exited_;
    return *this;
}

// A message passes when its level is no higher than the entry's: at level 5, a level 5 message is
// written and a level 7 one is not.
void KVTraceFuncEntry::print(long lv, long line, const char* fmt, ...) {
    if (level_ <= 0 || lv > level_) return;
    KVLTCore& s = KVLTCore::instance();
    KVLock guard(&s.lock);
    if (!s.tracing()) return;
    va_list ap;
    va_start(ap, fmt);
    s.format_msg(fmt, ap);
    va_end(ap);
    // The finished text goes in through %s, so a percent sign in it isn't expanded a second time.
    // The lock has been held since before format_msg, which keeps msg unchanged until here.
    s.write_line(s.trace_file, KVPT_LINE_PREFIX "%s : %s\n", thid_, lv, module_, line, func_,
                 s.msg);
}

// exited_ is set at the first call that passes the level test, so a kvpt_ret followed by the
// destructor gives one Exit line, not two.
void KVTraceFuncEntry::exitln(long line) {
    if (level_ < KVPT_LV_LOW || exited_) return;
    exited_ = 1;
    KVLTCore& s = KVLTCore::instance();
    KVLock guard(&s.lock);
    s.write_line(s.tracing() ? s.trace_file : NULL, KVPT_LINE_PREFIX "%s : Exit\n", thid_,
                 static_cast<long>(KVPT_LV_LOW), module_, line, func_);
}

long KVTraceFuncEntry::level() const { return level_; }
long KVTraceFuncEntry::thid() const { return thid_; }
const char* KVTraceFuncEntry::func() const { return func_; }
const char* KVTraceFuncEntry::module() const { return module_; }

// Keeps no state: the block is written during construction. It tests the process-wide level
// directly, since no KVTraceModule is involved, and needs level 4 or more.
KVTraceCompEntry::KVTraceCompEntry(const char* component, const char* version, const char* build,
                                   const char* path, long line) {
    KVLTCore& s = KVLTCore::instance();
    if (s.level < KVPT_LV_INFO) return;
    KVLock guard(&s.lock);
    s.write_line(s.tracing() ? s.trace_file : NULL,
                 KVPT_LINE_PREFIX "COMPONENT_ENTRY :\n    component = %s\n    version = %s\n"
                 "    build = %s\n",
                 static_cast<long>(GetCurrentThreadId()), static_cast<long>(KVPT_LV_INFO),
                 kvpt_file_part(path), line, kvpt_or_undefined(component),
                 kvpt_or_undefined(version), kvpt_or_undefined(build));
}

KVTraceCompEntry::~KVTraceCompEntry() {}

KVTraceCompEntry& KVTraceCompEntry::operator=(const KVTraceCompEntry&) { return *this; }
