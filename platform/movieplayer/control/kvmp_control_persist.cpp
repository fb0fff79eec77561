// IPersistStreamInit: the initial property block of a host's template.
#include <sstream>

#include "control/kvmp_control.h"

namespace {
// Stores the control's properties in a stream as a header with a magic number and a byte count,
// followed by that many bytes of "Name=value" lines. Load checks the header and gives each line to
// apply_prop, while Save and GetSizeMax build the text with props_text, so those two functions
// must agree on the names.
const DWORD kMaxPropsText = 64 * 1024;

// Read can succeed with fewer bytes at the end of a stream, so a short read counts as failure.
bool read_all(IStream* s, void* buf, ULONG n) {
    ULONG got = 0;
    return SUCCEEDED(s->Read(buf, n, &got)) && got == n;
}
}  // namespace

STDMETHODIMP KVMPControl::GetClassID(CLSID* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = CLSID_KvpMoviePlayer;
    return S_OK;
}

STDMETHODIMP KVMPControl::IsDirty() { return S_FALSE; }

STDMETHODIMP KVMPControl::InitNew() { return S_OK; }

STDMETHODIMP KVMPControl::Load(LPSTREAM stream) {
    if (!stream) return E_POINTER;
    return kvmp_guard([&]() -> HRESULT {
        KvpMoviePropsHeader h = {};
        if (!read_all(stream, &h, sizeof h)) return E_FAIL;
        // The length is checked before the buffer is allocated, so a damaged header cannot demand
        // a huge one.
        if (h.magic != KVPMOVIE_PROPS_MAGIC || h.text_bytes > kMaxPropsText) return E_FAIL;
        std::string text(h.text_bytes, '\0');
        if (h.text_bytes && !read_all(stream, &text[0], h.text_bytes)) return E_FAIL;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            // Without this, "Loop=true\r" would give flag_value "true\r" and switch looping off.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            size_t eq = line.find('=');
            // The first '=' splits the line, so a value may contain more of them; a line without
            // one is skipped.
            if (eq != std::string::npos) apply_prop(line.substr(0, eq), line.substr(eq + 1));
        }
        return S_OK;
    });
}

STDMETHODIMP KVMPControl::Save(LPSTREAM stream, BOOL) {
    if (!stream) return E_POINTER;
    return kvmp_guard([&]() -> HRESULT {
        std::string text = props_text();
        KvpMoviePropsHeader h = {KVPMOVIE_PROPS_MAGIC, (DWORD)text.size()};
        ULONG done = 0;
        if (FAILED(stream->Write(&h, sizeof h, &done)) || done != sizeof h) return STG_E_CANTSAVE;
        if (FAILED(stream->Write(text.data(), (ULONG)text.size(), &done)) || done != text.size()) return STG_E_CANTSAVE;
        return S_OK;
    });
}

STDMETHODIMP KVMPControl::GetSizeMax(ULARGE_INTEGER* size) {
    if (!size) return E_POINTER;
    return kvmp_guard([&] {
        size->QuadPart = sizeof(KvpMoviePropsHeader) + props_text().size();
        return S_OK;
    });
}
