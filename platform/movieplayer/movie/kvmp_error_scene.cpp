// The scene of a movie that cannot be played: a dark red stage that names the fault.
#include "kvmp_movie.h"

namespace {

KVMPElement label(int y, int h, const std::string& text, COLORREF color) {
    KVMPElement e;
    e.kind = KVMPKind::Label;
    e.box = {8, y, 232, y + h};
    e.text = text;
    e.color = {true, color};
    e.font = 0;
    e.wrap = true;
    return e;
}

}  // namespace

std::unique_ptr<KVMPMovie> kvmp_error_movie(const KVMPError& error) {
    std::unique_ptr<KVMPMovie> m(new KVMPMovie);
    m->width = 240;
    m->height = 120;
    m->background = RGB(0x60, 0x10, 0x10);
    KVMPFont f;
    f.name = "default";
    f.size = 12;
    m->fonts.push_back(std::move(f));
    // The reason is shown as text only: "$(" in it must not expand.
    std::string shown;
    for (char c : error.text()) shown += c == '$' ? '?' : c;
    m->elements.push_back(label(8, 20, "Movie error", RGB(255, 255, 255)));
    m->elements.push_back(label(32, 80, shown, RGB(255, 200, 200)));
    kvmp_make_fonts(m.get());
    return m;
}
