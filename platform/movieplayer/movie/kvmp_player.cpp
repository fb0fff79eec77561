// Variables, rules and actions of a playing movie.
#include "kvmp_player.h"

#include <cctype>
#include <cstdlib>

namespace {
// Rules that send a text whose answer arrives at once nest; a movie and a host
// that answer each other forever stop here.
const int kMaxDepth = 16;

bool all_digits(const std::string& s) {
    // An empty name is no number, so it is not taken for a parameter.
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit((unsigned char)c)) return false;
    return true;
}

// The last parameter that is an XML document, or nullptr.
const std::string* xml_param(const std::vector<std::string>* params) {
    if (!params) return nullptr;
    // Searches from the back: with the parameters "5", "<?xml a" and "<?xml b" the third is
    // returned. The pointer refers into the vector and lives no longer than it.
    for (auto it = params->rbegin(); it != params->rend(); ++it)
        if (it->compare(0, 2, "<?") == 0) return &*it;
    return nullptr;
}

const char kElapsed[] = "elapsed:";
const char kXmlText[] = "xmltext:";
}  // namespace

// The ticker's callback goes to the host through changed(), so the host must outlive the player.
// There is no movie until set_movie() is called.
KVMPPlayer::KVMPPlayer(KVMPPlayerHost* host)
    : host_(host), measure_dc_(CreateCompatibleDC(nullptr)), ticker_([this] { changed(); }) {}

KVMPPlayer::~KVMPPlayer() {
    if (measure_dc_) DeleteDC(measure_dc_);
}

void KVMPPlayer::set_movie(std::unique_ptr<KVMPMovie> movie) {
    movie_.reset(movie.release());
    // states_[i] belongs to elements[i], so both are replaced together; the focus, capture and
    // hover indexes meant elements of the old movie and are reset too.
    states_.assign(movie_ ? movie_->elements.size() : 0, State());
    focus_ = captured_ = hovered_ = -1;
    if (!movie_) return;
    // Variables outlive a change of movie. If "user" is already "bob", a movie's own "user" of
    // "guest" is ignored.
    for (const auto& v : movie_->vars)
        if (!vars_.count(v.first)) vars_[v.first] = v.second;
    run_rules(KVMPRule::Load, 0, std::string(), Context());
    changed();
}

std::string KVMPPlayer::var(const std::string& name) const {
    auto it = vars_.find(name);
    return it == vars_.end() ? std::string() : it->second;
}

// Repaints even when the value is the same, and runs no rules: a Change rule does not fire from
// here.
void KVMPPlayer::set_var(const std::string& name, const std::string& value) {
    vars_[name] = value;
    changed();
}

void KVMPPlayer::receive(const std::string& text) {
    int code = 0;
    std::vector<std::string> params;
    // A text that cannot be split is dropped without running a rule. `params` is local, which is
    // enough because the rules finish before this returns.
    if (!kvmp_split_message(text, &code, &params)) return;
    Context ctx;
    ctx.params = &params;
    run_rules(KVMPRule::Message, code, std::string(), ctx);
}

// Resolves a name in a fixed order: numbered parameter, xml: path, the two prefixes, row field,
// variable. The first two apply only while a message is handled; otherwise "2" is simply a
// variable called "2".
std::string KVMPPlayer::lookup(const std::string& name, const Context& ctx) const {
    if (ctx.params && all_digits(name)) {
        size_t n = std::strtoul(name.c_str(), nullptr, 10);
        // Parameters count from 1, so $(2) reads element 1. Zero and numbers past the end give an
        // empty text.
        return n >= 1 && n <= ctx.params->size() ? (*ctx.params)[n - 1] : std::string();
    }
    if (ctx.params && name.compare(0, 4, "xml:") == 0) {
        const std::string* xml = xml_param(ctx.params);
        return xml ? kvmp_xml_field(*xml, name.substr(4)) : std::string();
    }
    // The rest of the name is looked up again, so prefixes can be stacked: "xmltext:1" escapes the
    // first parameter.
    if (name.compare(0, sizeof kXmlText - 1, kXmlText) == 0)
        return kvmp_xml_escape(lookup(name.substr(sizeof kXmlText - 1), ctx));
    if (name.compare(0, sizeof kElapsed - 1, kElapsed) == 0) {
        // Notes that a running time was asked for; the field is mutable because lookups are const.
        clock_shown_ = true;
        return kvmp_elapsed(lookup(name.substr(sizeof kElapsed - 1), ctx), movie_ ? movie_->epoch : 0);
    }
    if (ctx.row) {
        auto it = ctx.row->find(name);
        if (it != ctx.row->end()) return it->second;
    }
    return var(name);
}

std::string KVMPPlayer::expand(const std::string& text, const Context& ctx) const {
    if (text.find("$(") == std::string::npos) return text;
    return kvmp_expand(text, [&](const std::string& name) { return lookup(name, ctx); });
}

bool KVMPPlayer::holds(const KVMPCondition& c, const Context& ctx) const {
    for (const KVMPTest& t : c.tests) {
        // The name itself may be built first: with "door" as parameter 1, "$(1).on" tests the
        // variable "door.on".
        std::string v = lookup(t.name.find("$(") == std::string::npos ? t.name : expand(t.name, ctx), ctx);
        // Comparing with the operator turns the result round for the negative forms. For the value
        // "0", "is set" is false, so Set fails and NotSet holds.
        bool ok = t.op == KVMPTest::Set || t.op == KVMPTest::NotSet
                      ? (!v.empty() && v != "0") == (t.op == KVMPTest::Set)
                      : kvmp_matches(v, expand(t.value, ctx)) == (t.op == KVMPTest::Equal);
        if (!ok) return false;
    }
    return true;
}

// The common path for messages, loading and row selection. Actions run in movie order and may
// re-enter this method through the host, hence the depth limit.
void KVMPPlayer::run_rules(KVMPRule::Trigger trigger, int code, const std::string& id, const Context& ctx) {
    if (depth_ >= kMaxDepth) return;
    // The movie may be replaced by a host that reacts inside an action: keep this one alive.
    std::shared_ptr<KVMPMovie> movie = movie_;
    if (!movie) return;
    ++depth_;
    for (const KVMPRule& r : movie->rules) {
        // Message rules are matched by code and the others by id; a Load rule has an empty id,
        // which is what set_movie() passes.
        if (r.trigger != trigger || (trigger == KVMPRule::Message ? r.code != code : r.id != id)) continue;
        for (const KVMPAction& a : r.actions) {
            // Once an action has replaced the movie, the old rules must not touch the new states.
            // Later matching rules also stop here, at their first action.
            if (movie_ != movie) break;
            // Tested just before its action, so it sees variables that earlier actions of the same
            // rule have set.
            if (holds(a.when, ctx)) run_action(a, ctx);
        }
    }
    --depth_;
}

void KVMPPlayer::run_action(const KVMPAction& a, const Context& ctx) {
    switch (a.op) {
        case KVMPAction::Send: host_->movie_send(expand(a.a, ctx)); break;
        case KVMPAction::Call: host_->movie_call(expand(a.a, ctx)); break;
        // Only the value is expanded, the variable's name is taken literally. The value is
        // complete before it is stored, so it may refer to the variable being set.
        case KVMPAction::Set: set_var(a.a, expand(a.b, ctx)); break;
        case KVMPAction::Rows:
        case KVMPAction::Clear: fill_rows(a, ctx); break;
        case KVMPAction::Vars: fill_vars(a, ctx); break;
    }
}

void KVMPPlayer::fill_rows(const KVMPAction& a, const Context& ctx) {
    int i = movie_->element_index(a.a);
    if (i < 0) return;
    State& s = states_[i];
    const std::string& keep = a.c;
    std::string kept;
    // The key is copied before the rows are cleared, as it lives in one of them.
    if (!keep.empty() && s.selected >= 0 && s.selected < (int)s.rows.size()) kept = s.rows[s.selected][keep];
    s.rows.clear();
    // Clear takes this path with no XML and so leaves the list empty, as does Rows when no
    // parameter is an XML document.
    const std::string* xml = a.op == KVMPAction::Rows ? xml_param(ctx.params) : nullptr;
    if (xml) s.rows = kvmp_xml_rows(*xml, a.b);
    s.selected = -1;
    s.top = 0;
    if (!keep.empty()) {
        // The row with the same key stays selected, else the first; none clears the selection.
        int row = s.rows.empty() ? -1 : 0;
        // With the kept key "7" and new keys 5, 7, 9 row 1 is selected. The loop does not stop at
        // a match, so the last of several equal keys wins.
        for (size_t r = 0; r < s.rows.size() && !kept.empty(); ++r)
            if (s.rows[r][keep] == kept) row = (int)r;
        // Goes past select_row(), so refilling a list updates the selection's variables without
        // running Select rules.
        set_selection(i, row);
    }
    changed();
}

void KVMPPlayer::fill_vars(const KVMPAction& a, const Context& ctx) {
    const std::string* xml = xml_param(ctx.params);
    if (!xml) return;
    for (KVMPRow& row : kvmp_xml_rows(*xml, a.a)) {
        const std::string& name = row[a.b];
        // With the prefix "u." a row named "bob" sets "u.bob"; rows without a name are skipped.
        // Writing to the map directly leaves one repaint for the whole batch.
        if (!name.empty()) vars_[a.d + name] = row[a.c];
    }
    changed();
}

// Changes state and variables but asks for no repaint; both callers do that afterwards.
void KVMPPlayer::set_selection(int index, int row) {
    State& s = states_[index];
    // The dot keeps similar names apart: clearing "user." does not touch "users.index".
    const std::string prefix = movie_->elements[index].select + ".";
    if (row < 0 || row >= (int)s.rows.size()) {
        s.selected = -1;
        // The map is sorted, so the names with this prefix lie side by side and the loop can stop
        // at the first that differs.
        auto it = vars_.lower_bound(prefix);
        while (it != vars_.end() && it->first.compare(0, prefix.size(), prefix) == 0) it = vars_.erase(it);
        return;
    }
    s.selected = row;
    // Counts from 0 and is written before the fields, so a row field called "index" replaces it.
    vars_[prefix + "index"] = std::to_string(row);
    for (const auto& f : s.rows[row]) vars_[prefix + f.first] = f.second;
}

void KVMPPlayer::select_row(int index, int row) {
    State& s = states_[index];
    // A row outside the list is ignored and the present selection stays.
    if (row < 0 || row >= (int)s.rows.size()) return;
    // The variables must be in place before the Select rules run, since those rules read the row
    // through them. The rules come last because a host may replace the movie meanwhile, and `s`
    // would no longer be valid.
    set_selection(index, row);
    changed();
    // The row's fields are variables now: a rule's $(name) means the variable, not the row.
    run_rules(KVMPRule::Select, 0, movie_->elements[index].id, Context());
}
