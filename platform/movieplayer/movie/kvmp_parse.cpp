// Movie text -> KVMPMovie: one statement per line, blocks of actions between
// "on" and "end". Every fault names its line.
#include <sstream>

#include "kvmp_line.h"
#include "kvmp_movie.h"

namespace {

// Ties a statement keyword to the kind it creates. needs_id is set for the four kinds that a
// trigger in kTriggers can name; the others may go without an id.
struct KindName {
    const char* name;
    KVMPKind kind;
    bool needs_id;
};
// statement() searches this table after the fixed keywords. A new kind needs a row here and a case
// in the switch of element(), which reads its attributes.
const KindName kKinds[] = {
    {"rect", KVMPKind::Rect, false},     {"ellipse", KVMPKind::Ellipse, false},
    {"label", KVMPKind::Label, false},   {"button", KVMPKind::Button, true},
    {"field", KVMPKind::Field, true},    {"list", KVMPKind::List, true},
    {"slider", KVMPKind::Slider, true},  {"image", KVMPKind::Image, false},
    {"meter", KVMPKind::Meter, false},
};

// Used twice: rule() looks for the attribute `name` on an "on" line, and check_rules() later
// demands that its id belongs to an element of `kind`.
struct TriggerName {
    const char* name;
    KVMPRule::Trigger trigger;
    KVMPKind kind;  // the kind of element the trigger names
};
// rule() stops at the first row whose name the line has. Message and Load have no row because they
// name no element, so check_rules() passes them by.
const TriggerName kTriggers[] = {
    {"click", KVMPRule::Click, KVMPKind::Button},
    {"change", KVMPRule::Change, KVMPKind::Slider},
    {"select", KVMPRule::Select, KVMPKind::List},
    {"enter", KVMPRule::Enter, KVMPKind::Field},
    {"press", KVMPRule::Press, KVMPKind::Button},
};

const char kFieldNumberChars[] = "0123456789*#+";

// A plain file name: no folder part, no drive, no way up.
bool plain_file_name(const std::string& name) {
    return !name.empty() && name.find_first_of("\\/:") == std::string::npos && name != "." && name != "..";
}

// "name", "!name", "name=alternatives" or "name!=alternatives".
KVMPTest test(const KVMPLine& line, const std::string& text) {
    KVMPTest t;
    size_t ne = text.find("!="), eq = text.find('=');
    // "!=" counts only when it comes before the first plain "=". In "a!=b" ne is 1 and eq is 2, so
    // the test is NotEqual; in "a=b!=c" eq is 1 and ne is 3, so it is Equal with the value "b!=c".
    if (ne != std::string::npos && ne < eq) {
        t.op = KVMPTest::NotEqual;
        t.name = text.substr(0, ne);
        t.value = text.substr(ne + 2);
    } else if (eq != std::string::npos) {
        t.op = KVMPTest::Equal;
        t.name = text.substr(0, eq);
        t.value = text.substr(eq + 1);
    } else if (!text.empty() && text[0] == '!') {
        t.op = KVMPTest::NotSet;
        t.name = text.substr(1);
    } else {
        t.name = text;
    }
    // Refuses what the branches above let through: "=x" and "!" leave an empty name, "!a=b" and
    // "!!a" leave one that starts with "!", and "a = b" leaves a blank in it. The value is not
    // checked and may be empty.
    if (t.name.empty() || t.name[0] == '!' || t.name.find_first_of(" \t") != std::string::npos)
        line.fail("bad condition \"" + text + "\"");
    return t;
}

// Tests joined by "&"; an empty text is no test at all.
KVMPCondition condition(const KVMPLine& line, const std::string& text) {
    KVMPCondition c;
    // For "a&!b" the first pass cuts "a" and moves `from` to 2, the second takes the rest, "!b",
    // and stops. A trailing or doubled "&" yields an empty piece, which test() refuses. A value
    // cannot contain "&", since the cut is made before test() sees it.
    for (size_t from = 0; !text.empty();) {
        size_t amp = text.find('&', from);
        c.tests.push_back(test(line, text.substr(from, amp == std::string::npos ? amp : amp - from)));
        if (amp == std::string::npos) break;
        from = amp + 1;
    }
    return c;
}

// Fills the caller's movie in place, one line at a time: run() hands a line to statement(), which
// picks a reader by keyword, or to action() while a rule is open. A reader takes the attributes it
// knows and then calls finish(), so a misspelt or misplaced one is an error. Faults leave by
// exception, with the movie partly filled.
class Parser {
public:
    Parser(const std::string& folder, KVMPMovie* movie) : folder_(folder), m_(movie) {
        // Puts the default font at index 0 before any line is read. font_of() falls back to that
        // index and text_look() looks up "default", so both work for a movie without a "font"
        // line.
        KVMPFont def;
        def.name = "default";
        m_->fonts.push_back(std::move(def));
    }

    void run(const std::string& text) {
        std::istringstream in(text);
        std::string s;
        int number = 0;
        while (std::getline(in, s)) {
            // The number goes up for empty lines too, so that an error names the line as an editor
            // counts it.
            KVMPLine line(s, ++number);
            if (!line.empty()) statement(line);
        }
        if (!stage_seen_) throw KVMPParseFailure{{0, "no \"stage\" line"}};
        // Blames the "on" line that was left open, not the end of the text where the fault is
        // noticed.
        if (rule_) throw KVMPParseFailure{{rule_line_, "\"on\" without \"end\""}};
        // Has to wait for the last line, because a rule may name an element that is defined
        // further down.
        check_rules();
    }

private:
    void statement(KVMPLine& line) {
        const std::string& k = line.keyword();
        // While a block is open its lines go to action() alone, so an element or "font" inside it
        // is reported as an unknown action.
        if (rule_) return action(line);
        if (!stage_seen_ && k != "stage") line.fail("the first statement must be \"stage\"");
        if (k == "stage") return stage(line);
        if (k == "font") return font(line);
        if (k == "var") return var(line);
        if (k == "on") return rule(line);
        if (k == "end") line.fail("\"end\" without \"on\"");
        for (const KindName& kn : kKinds)
            if (k == kn.name) return element(line, kn);
        line.fail("unknown statement \"" + k + "\"");
    }

    void stage(KVMPLine& line) {
        if (stage_seen_) line.fail("a second \"stage\" line");
        stage_seen_ = true;
        m_->width = line.required_integer("width", 1, 4000);
        m_->height = line.required_integer("height", 1, 4000);
        KVMPColor bg = line.color("background");
        // Without a background the movie keeps its white default, whereas `key` below is stored
        // even when unset.
        if (bg.set) m_->background = bg.value;
        m_->key = line.color("key");
        // integer() returns an int, so the largest int is the upper limit, although the field
        // itself is wider.
        m_->epoch = line.integer("epoch", 0, 0, 0x7FFFFFFF);
        line.finish();
    }

    void font(KVMPLine& line) {
        KVMPFont f;
        f.name = line.required("name");
        f.face = line.text("face", f.face);
        f.size = line.integer("size", f.size, 1, 500);
        f.bold = line.flag("bold", false);
        f.italic = line.flag("italic", false);
        line.finish();
        // LF_FACESIZE counts the terminating null, so a face name has at most LF_FACESIZE - 1
        // characters.
        if (f.face.empty() || f.face.size() >= LF_FACESIZE) line.fail("bad font face");
        if (f.name == "default") {
            // Replaces the default font in its slot, so elements that already hold index 0 get the
            // new one as well. This comes before the duplicate check: "default" may be given again
            // and the last one wins.
            m_->fonts[0] = std::move(f);
            return;
        }
        if (font_index(f.name) >= 0) line.fail("font \"" + f.name + "\" defined twice");
        m_->fonts.push_back(std::move(f));
    }

    void var(KVMPLine& line) {
        std::string name = line.required("name");
        std::string value = line.text("value");
        line.finish();
        // Duplicates are not refused. set_movie() skips names that already have a value, so of two
        // lines for the same name the first one counts.
        m_->vars.emplace_back(name, value);
    }

    int font_index(const std::string& name) const {
        for (size_t i = 0; i < m_->fonts.size(); ++i)
            if (m_->fonts[i].name == name) return (int)i;
        return -1;
    }

    void element(KVMPLine& line, const KindName& kn) {
        KVMPElement e;
        e.kind = kn.kind;
        e.line = line.number();
        e.id = kn.needs_id ? line.required("id") : line.text("id");
        // Ids must be unique because element_index() returns the first match. Elements without an
        // id are exempt, and no rule can name them.
        if (!e.id.empty() && m_->element_index(e.id) >= 0) line.fail("id \"" + e.id + "\" used twice");
        int x = line.required_integer("x"), y = line.required_integer("y");
        int w = line.required_integer("w", 0, 10000), h = line.required_integer("h", 0, 10000);
        // Turns position and size into edges: x=10 w=50 gives left 10 and right 60. The limits on
        // the four numbers keep the sums far from overflow.
        e.box = {x, y, x + w, y + h};
        e.visible = condition(line, line.text("visible"));
        e.fill = line.color("fill");
        e.border = line.color("border");
        // A case reads just the attributes its kind understands. The rest stay untaken and make
        // finish() fail, for example a radius on a label.
        switch (kn.kind) {
            case KVMPKind::Rect: e.radius = line.integer("radius", 0, 0, 1000); break;
            case KVMPKind::Ellipse: break;
            case KVMPKind::Label:
                text_look(line, &e, KVMPAlign::Left);
                e.wrap = line.flag("wrap", false);
                break;
            case KVMPKind::Button:
                text_look(line, &e, KVMPAlign::Center);
                e.hover = line.color("hover");
                e.pressed = line.color("pressed");
                e.radius = line.integer("radius", 0, 0, 1000);
                break;
            case KVMPKind::Field: field(line, &e); break;
            case KVMPKind::List: list(line, &e); break;
            case KVMPKind::Slider: slider(line, &e); break;
            case KVMPKind::Meter: meter(line, &e); break;
            case KVMPKind::Image: image(line, &e); break;
        }
        line.finish();
        // The position in this vector is the drawing order and also the index of the player's
        // state for the element. It is moved, not copied, because it may own a bitmap.
        m_->elements.push_back(std::move(e));
    }

    void text_look(KVMPLine& line, KVMPElement* e, KVMPAlign fallback) {
        e->text = line.text("text");
        e->color = line.color("color");
        // An unset colour would paint nothing, so text without one becomes black.
        if (!e->color.set) e->color = {true, RGB(0, 0, 0)};
        std::string f = line.text("font", "default");
        // Fonts are looked up at once, so a "font" line must stand above the elements that use it;
        // only rules may refer forward.
        e->font = font_index(f);
        if (e->font < 0) line.fail("unknown font \"" + f + "\"");
        std::string a = line.text("align", fallback == KVMPAlign::Center ? "center" : "left");
        if (a == "left") e->align = KVMPAlign::Left;
        else if (a == "center") e->align = KVMPAlign::Center;
        else if (a == "right") e->align = KVMPAlign::Right;
        else line.fail("\"align\" must be left, center or right");
    }

    void field(KVMPLine& line, KVMPElement* e) {
        text_look(line, e, KVMPAlign::Left);
        e->var = line.required("var");
        e->selfill = line.color("selfill");
        bool number = line.flag("number", false);
        // number=yes merely supplies a default filter; a filter given on the line takes its place.
        e->filter = line.text("filter", number ? kFieldNumberChars : "");
        e->max_length = line.integer("max", 0, 0, 100000);
        e->mask = line.flag("mask", false);
    }

    void list(KVMPLine& line, KVMPElement* e) {
        text_look(line, e, KVMPAlign::Left);
        // text_look() has already taken "text", so a list may give its row template under either
        // name; "row" wins when both are there.
        e->text = line.text("row", e->text);
        e->row_height = line.integer("rowheight", 18, 1, 1000);
        // By default a list with the id "people" sets people.index and people.<field>. Lists given
        // the same prefix write to the same variables.
        e->select = line.text("select", e->id);
        e->selfill = line.color("selfill");
        e->selcolor = line.color("selcolor");
        e->thumb = line.color("thumb");
    }

    void slider(KVMPLine& line, KVMPElement* e) {
        range(line, e);
        e->thumb = line.color("thumb");
    }

    void meter(KVMPLine& line, KVMPElement* e) {
        range(line, e);
        e->color = line.color("color");
        if (!e->color.set) e->color = {true, RGB(0x2E, 0x8B, 0x57)};
    }

    void range(KVMPLine& line, KVMPElement* e) {
        e->var = line.required("var");
        e->min = line.integer("min", 0);
        e->max = line.integer("max", 100);
        // Guarantees a span of at least 1 between the limits. The defaults take part: min=100
        // alone fails, because max is still 100.
        if (e->max <= e->min) line.fail("\"max\" must be above \"min\"");
    }

    void image(KVMPLine& line, KVMPElement* e) {
        std::string file = line.required("file");
        // Checked before the name is joined to the folder, since the joined path would hide a
        // folder part.
        if (!plain_file_name(file)) line.fail("image \"" + file + "\" must be a file of the movie's folder");
        std::string path = folder_ + file;
        HANDLE h = LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION);
        if (!h) line.fail("cannot read image \"" + file + "\"");
        // Ownership passes to the element at once, so the bitmap is freed if finish() later
        // refuses the line.
        e->image.reset(static_cast<HBITMAP>(h));
        BITMAP bm = {};
        GetObjectA(h, sizeof bm, &bm);
        e->image_size = {bm.bmWidth, bm.bmHeight};
    }

    void rule(KVMPLine& line) {
        KVMPRule r;
        // The three ways to name a trigger are tried in turn: a message code, load, then the table
        // of element triggers.
        if (line.has("code")) {
            r.trigger = KVMPRule::Message;
            // The upper limit is given because the default one, 100000, would refuse larger codes.
            r.code = line.required_integer("code", 1, 0x7FFFFFFF);
        } else if (line.has("load")) {
            if (!line.flag("load", false)) line.fail("\"load\" must be yes");
            r.trigger = KVMPRule::Load;
        } else {
            bool found = false;
            for (const TriggerName& t : kTriggers) {
                if (line.has(t.name)) {
                    r.trigger = t.trigger;
                    r.id = line.text(t.name);
                    found = true;
                    break;
                }
            }
            if (!found) line.fail("\"on\" needs code=, click=, press=, change=, select=, enter= or load=yes");
        }
        line.finish();
        // A non-null rule_ is what sends the following lines to action(). It is set after
        // finish(), so a faulty "on" line opens no block.
        rule_.reset(new KVMPRule(std::move(r)));
        rule_line_ = line.number();
        rule_lines_.push_back(rule_line_);
    }

    void action(KVMPLine& line) {
        const std::string& k = line.keyword();
        if (k == "end") {
            line.finish();
            // The rule joins the movie at its "end", and clearing rule_ returns the parser to
            // plain statements.
            m_->rules.push_back(std::move(*rule_));
            rule_.reset();
            return;
        }
        KVMPAction a;
        a.line = line.number();
        if (k == "send" || k == "call") {
            a.op = k == "send" ? KVMPAction::Send : KVMPAction::Call;
            a.a = line.required("text");
        } else if (k == "set") {
            a.op = KVMPAction::Set;
            a.a = line.required("var");
            // The value is optional: "set var=x" alone empties x, which a condition then sees as
            // not set.
            a.b = line.text("value");
        } else if (k == "rows") {
            a.op = KVMPAction::Rows;
            a.a = line.required("list");
            a.b = line.required("item");
            a.c = line.text("keep");
        } else if (k == "vars") {
            a.op = KVMPAction::Vars;
            a.a = line.required("item");
            a.b = line.required("name");
            a.c = line.required("value");
            a.d = line.text("prefix");
        } else if (k == "clear") {
            a.op = KVMPAction::Clear;
            a.a = line.required("list");
        } else if (k == "on") {
            line.fail("\"on\" inside \"on\" (missing \"end\"?)");
        } else {
            line.fail("unknown action \"" + k + "\"");
        }
        // Read here once for all actions, so "if" works the same on each of them; without it the
        // condition has no tests and holds.
        a.when = condition(line, line.text("if"));
        line.finish();
        rule_->actions.push_back(a);
    }

    // Names that rules give must be elements of the right kind.
    void check_rules() const {
        for (size_t i = 0; i < m_->rules.size(); ++i) {
            const KVMPRule& r = m_->rules[i];
            for (const TriggerName& t : kTriggers)
                if (r.trigger == t.trigger) need(r.id, t.kind, rule_lines_[i], t.name);
            for (const KVMPAction& a : r.actions)
                if (a.op == KVMPAction::Rows || a.op == KVMPAction::Clear) need(a.a, KVMPKind::List, a.line, "list");
        }
    }

    void need(const std::string& id, KVMPKind kind, int line, const char* what) const {
        // An empty id gives -1 here, so a trigger such as click="" is refused as well.
        int i = m_->element_index(id);
        if (i < 0 || m_->elements[i].kind != kind)
            throw KVMPParseFailure{{line, std::string("\"") + what + "\" names no such element: \"" + id + "\""}};
    }

    std::string folder_;
    // Not owned; the caller's movie must outlive the parser.
    KVMPMovie* m_;
    bool stage_seen_ = false;
    // The block being read, null outside "on" ... "end".
    std::unique_ptr<KVMPRule> rule_;
    int rule_line_ = 0;
    std::vector<int> rule_lines_;
};

}  // namespace

int KVMPMovie::element_index(const std::string& id) const {
    if (id.empty()) return -1;
    for (size_t i = 0; i < elements.size(); ++i)
        if (elements[i].id == id) return (int)i;
    return -1;
}

const KVMPFont& KVMPMovie::font_of(const KVMPElement& e) const {
    // Covers -1, which kinds without text keep, and any index out of range. There must be at least
    // one font, which the parser's constructor provides.
    return fonts[e.font >= 0 && e.font < (int)fonts.size() ? e.font : 0];
}

void kvmp_make_fonts(KVMPMovie* movie) {
    HDC dc = CreateCompatibleDC(nullptr);
    for (KVMPFont& f : movie->fonts) {
        // A negative height asks GDI for the character height without internal leading. The cell
        // can come out taller than `size`, which is why it is measured below.
        f.handle.reset(CreateFontA(-f.size, 0, 0, 0, f.bold ? FW_BOLD : FW_NORMAL, f.italic, 0, 0, DEFAULT_CHARSET,
                                   OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH,
                                   f.face.c_str()));
        // Stands in case the metrics cannot be read.
        f.height = f.size;
        TEXTMETRICA tm;
        HGDIOBJ old = SelectObject(dc, f.handle.get());
        if (GetTextMetricsA(dc, &tm)) f.height = tm.tmHeight;
        // A font must not stay selected in a device context, or it could not be deleted later.
        SelectObject(dc, old);
    }
    DeleteDC(dc);
}

// Expects a fresh movie, because the parser adds to what is there. After false its contents are
// incomplete and should be dropped. `error` may be null; exceptions other than KVMPParseFailure
// pass through to the caller.
bool kvmp_parse_movie(const std::string& text, const std::string& folder, KVMPMovie* movie, KVMPError* error) {
    try {
        Parser(folder, movie).run(text);
        kvmp_make_fonts(movie);
        return true;
    } catch (const KVMPParseFailure& f) {
        if (error) *error = f.error;
        return false;
    }
}
