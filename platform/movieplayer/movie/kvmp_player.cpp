// Variables, rules and actions of a playing movie.
#include "kvmp_player.h"

#include <cctype>
#include <cstdlib>

namespace {
// Rules that send a text whose answer arrives at once nest; a movie and a host
// that answer each other forever stop here.
const int kMaxDepth = 16;

bool all_digits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit((unsigned char)c)) return false;
    return true;
}
}  // namespace

KVMPPlayer::KVMPPlayer(KVMPPlayerHost* host) : host_(host), measure_dc_(CreateCompatibleDC(nullptr)) {}

KVMPPlayer::~KVMPPlayer() {
    if (measure_dc_) DeleteDC(measure_dc_);
}

void KVMPPlayer::set_movie(std::unique_ptr<KVMPMovie> movie) {
    movie_.reset(movie.release());
    states_.assign(movie_ ? movie_->elements.size() : 0, State());
    focus_ = captured_ = hovered_ = -1;
    if (!movie_) return;
    for (const auto& v : movie_->vars)
        if (!vars_.count(v.first)) vars_[v.first] = v.second;
    run_rules(KVMPRule::Load, 0, std::string(), Context());
    changed();
}

std::string KVMPPlayer::var(const std::string& name) const {
    auto it = vars_.find(name);
    return it == vars_.end() ? std::string() : it->second;
}

void KVMPPlayer::set_var(const std::string& name, const std::string& value) {
    vars_[name] = value;
    changed();
}

void KVMPPlayer::receive(const std::string& text) {
    int code = 0;
    std::vector<std::string> params;
    if (!kvmp_split_message(text, &code, &params)) return;
    Context ctx;
    ctx.params = &params;
    run_rules(KVMPRule::Message, code, std::string(), ctx);
}

std::string KVMPPlayer::lookup(const std::string& name, const Context& ctx) const {
    if (ctx.params && all_digits(name)) {
        size_t n = std::strtoul(name.c_str(), nullptr, 10);
        return n >= 1 && n <= ctx.params->size() ? (*ctx.params)[n - 1] : std::string();
    }
    if (ctx.params && name.compare(0, 4, "xml:") == 0) {
        for (auto it = ctx.params->rbegin(); it != ctx.params->rend(); ++it)
            if (it->compare(0, 2, "<?") == 0) return kvmp_xml_field(*it, name.substr(4));
        return std::string();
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

bool KVMPPlayer::visible(const KVMPElement& e) const {
    if (e.visible.empty()) return true;
    std::string v = var(e.visible);
    bool set = !v.empty() && v != "0";
    return set != e.visible_not;
}

void KVMPPlayer::run_rules(KVMPRule::Trigger trigger, int code, const std::string& id, const Context& ctx) {
    if (depth_ >= kMaxDepth) return;
    // The movie may be replaced by a host that reacts inside an action: keep this one alive.
    std::shared_ptr<KVMPMovie> movie = movie_;
    if (!movie) return;
    ++depth_;
    for (const KVMPRule& r : movie->rules) {
        if (r.trigger != trigger || (trigger == KVMPRule::Message ? r.code != code : r.id != id)) continue;
        for (const KVMPAction& a : r.actions) {
            if (movie_ != movie) break;
            run_action(a, ctx);
        }
    }
    --depth_;
}

void KVMPPlayer::run_action(const KVMPAction& a, const Context& ctx) {
    switch (a.op) {
        case KVMPAction::Send: host_->movie_send(expand(a.a, ctx)); break;
        case KVMPAction::Call: host_->movie_call(expand(a.a, ctx)); break;
        case KVMPAction::Set: set_var(a.a, expand(a.b, ctx)); break;
        case KVMPAction::Rows:
        case KVMPAction::Clear: {
            int i = movie_->element_index(a.a);
            if (i < 0) break;
            State& s = states_[i];
            s.rows.clear();
            if (a.op == KVMPAction::Rows && ctx.params)
                for (auto it = ctx.params->rbegin(); it != ctx.params->rend(); ++it)
                    if (it->compare(0, 2, "<?") == 0) {
                        s.rows = kvmp_xml_rows(*it, a.b);
                        break;
                    }
            s.selected = -1;
            s.top = 0;
            changed();
            break;
        }
    }
}

void KVMPPlayer::select_row(int index, int row) {
    State& s = states_[index];
    if (row < 0 || row >= (int)s.rows.size()) return;
    s.selected = row;
    const KVMPElement& e = movie_->elements[index];
    vars_[e.select + ".index"] = std::to_string(row);
    for (const auto& f : s.rows[row]) vars_[e.select + "." + f.first] = f.second;
    changed();
    // The row's fields are variables now: a rule's $(name) means the variable, not the row.
    run_rules(KVMPRule::Select, 0, e.id, Context());
}
