// The movie-player control: one COM object with the main dual interface, its
// event source, windowless in-place activation, drawing and persistence.
#ifndef KVMP_CONTROL_H
#define KVMP_CONTROL_H

#include <windows.h>
#include <ocidl.h>
#include <ole2.h>

#include <string>

#include "com/kvmp_com.h"
#include "com/kvmp_connection.h"
#include "control/kvmp_loader.h"
#include "control/kvmp_probe.h"
#include "kvpmovie.h"
#include "movie/kvmp_player.h"

// Presents one object to COM through eight public interface bases, while two private bases take
// the callbacks of the player and the loader. All of them share the count in refs_, whichever
// interface a client holds. Calls from the container come in through the COM methods, results from
// the movie and the loader through the private overrides, and news leaves through events_, site_
// or view_sink_. The site and sink pointers are owning, so they are released with the control.
class KVMPControl final : public IKvpMoviePlayer,
                    public IConnectionPointContainer,
                    public IOleObject,
                    public IOleInPlaceObjectWindowless,
                    public IOleInPlaceActiveObject,
                    public IViewObject2,
                    public IOleControl,
                    public IPersistStreamInit,
                    private KVMPPlayerHost,
                    private KVMPLoaderClient {
public:
    // Leaves one reference with the creator, who has to Release it after querying for the
    // interface it wants.
    KVMPControl();
    // A copy could not work: events_, player_ and loader_ are built with pointers to this very
    // object and would still refer to the original.
    KVMPControl(const KVMPControl&) = delete;
    KVMPControl& operator=(const KVMPControl&) = delete;

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    // The last call destroys the object. A method that fires events and then goes on using members
    // needs a reference of its own, as load_done takes, because a sink may release the control
    // during the event.
    STDMETHODIMP_(ULONG) Release() override;

    // IDispatch (kvmp_control_dispatch.cpp)
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* excep, UINT* arg_err) override;

    // IKvpMoviePlayer (kvmp_control_props.cpp)
    STDMETHODIMP get_ReadyState(long* state) override;
    STDMETHODIMP get_Loop(VARIANT_BOOL* on) override;
    STDMETHODIMP put_Loop(VARIANT_BOOL on) override;
    STDMETHODIMP get_Menu(VARIANT_BOOL* on) override;
    STDMETHODIMP put_Menu(VARIANT_BOOL on) override;
    STDMETHODIMP LoadMovie(int layer, BSTR url) override;
    STDMETHODIMP get_WMode(BSTR* mode) override;
    STDMETHODIMP put_WMode(BSTR mode) override;
    STDMETHODIMP get_ScaleMode(int* mode) override;
    STDMETHODIMP put_ScaleMode(int mode) override;
    STDMETHODIMP get_Quality(BSTR* quality) override;
    STDMETHODIMP put_Quality(BSTR quality) override;
    STDMETHODIMP get_AllowScriptAccess(BSTR* access) override;
    STDMETHODIMP put_AllowScriptAccess(BSTR access) override;
    STDMETHODIMP get_BackgroundColor(long* rgb) override;
    STDMETHODIMP put_BackgroundColor(long rgb) override;
    STDMETHODIMP PercentLoaded(long* percent) override;
    STDMETHODIMP FlashVersion(long* version) override;
    STDMETHODIMP SetVariable(BSTR name, BSTR value) override;
    STDMETHODIMP GetVariable(BSTR name, BSTR* value) override;

    // IConnectionPointContainer
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** out) override;
    // Succeeds only for DIID_KvpMoviePlayerEvents. EnumConnectionPoints answers E_NOTIMPL, so a
    // client has to know that id in advance.
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** out) override;

    // IOleObject (kvmp_control_ole.cpp)
    STDMETHODIMP SetClientSite(IOleClientSite* site) override;
    STDMETHODIMP GetClientSite(IOleClientSite** site) override;
    STDMETHODIMP SetHostNames(LPCOLESTR app, LPCOLESTR obj) override;
    STDMETHODIMP Close(DWORD save) override;
    STDMETHODIMP SetMoniker(DWORD which, IMoniker* mk) override;
    STDMETHODIMP GetMoniker(DWORD assign, DWORD which, IMoniker** mk) override;
    STDMETHODIMP InitFromData(IDataObject* data, BOOL creation, DWORD reserved) override;
    STDMETHODIMP GetClipboardData(DWORD reserved, IDataObject** data) override;
    STDMETHODIMP DoVerb(LONG verb, LPMSG msg, IOleClientSite* site, LONG index, HWND parent, LPCRECT pos) override;
    STDMETHODIMP EnumVerbs(IEnumOLEVERB** verbs) override;
    STDMETHODIMP Update() override;
    STDMETHODIMP IsUpToDate() override;
    STDMETHODIMP GetUserClassID(CLSID* clsid) override;
    STDMETHODIMP GetUserType(DWORD form, LPOLESTR* type) override;
    STDMETHODIMP SetExtent(DWORD aspect, SIZEL* size) override;
    STDMETHODIMP GetExtent(DWORD aspect, SIZEL* size) override;
    // This Advise belongs to IOleObject and takes an IAdviseSink. Event sinks go to the Advise of
    // events_, which a client reaches through FindConnectionPoint.
    STDMETHODIMP Advise(IAdviseSink* sink, DWORD* cookie) override;
    STDMETHODIMP Unadvise(DWORD cookie) override;
    STDMETHODIMP EnumAdvise(IEnumSTATDATA** advise) override;
    STDMETHODIMP GetMiscStatus(DWORD aspect, DWORD* status) override;
    STDMETHODIMP SetColorScheme(LOGPALETTE* pal) override;

    // IOleWindow, IOleInPlaceObject(Windowless), IOleInPlaceActiveObject
    STDMETHODIMP GetWindow(HWND* wnd) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL enter) override;
    STDMETHODIMP InPlaceDeactivate() override;
    STDMETHODIMP UIDeactivate() override;
    STDMETHODIMP SetObjectRects(LPCRECT pos, LPCRECT clip) override;
    STDMETHODIMP ReactivateAndUndo() override;
    STDMETHODIMP OnWindowMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT* result) override;
    STDMETHODIMP GetDropTarget(IDropTarget** target) override;
    STDMETHODIMP TranslateAccelerator(LPMSG msg) override;
    STDMETHODIMP OnFrameWindowActivate(BOOL activate) override;
    STDMETHODIMP OnDocWindowActivate(BOOL activate) override;
    STDMETHODIMP ResizeBorder(LPCRECT border, IOleInPlaceUIWindow* window, BOOL frame) override;
    STDMETHODIMP EnableModeless(BOOL enable) override;

    // IViewObject2 (kvmp_control_view.cpp)
    STDMETHODIMP Draw(DWORD aspect, LONG index, void* aspect_info, DVTARGETDEVICE* target, HDC target_dc, HDC dc,
                      LPCRECTL bounds, LPCRECTL wbounds, BOOL(STDMETHODCALLTYPE* cont)(ULONG_PTR),
                      ULONG_PTR cont_arg) override;
    STDMETHODIMP GetColorSet(DWORD aspect, LONG index, void* aspect_info, DVTARGETDEVICE* target, HDC target_dc,
                             LOGPALETTE** colors) override;
    STDMETHODIMP Freeze(DWORD aspect, LONG index, void* aspect_info, DWORD* freeze) override;
    STDMETHODIMP Unfreeze(DWORD freeze) override;
    STDMETHODIMP SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) override;
    STDMETHODIMP GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) override;
    // A second GetExtent, told apart from the IOleObject one by its parameters. A change to either
    // signature must keep matching its own interface.
    STDMETHODIMP GetExtent(DWORD aspect, LONG index, DVTARGETDEVICE* target, LPSIZEL size) override;

    // IOleControl
    STDMETHODIMP GetControlInfo(CONTROLINFO* info) override;
    STDMETHODIMP OnMnemonic(MSG* msg) override;
    STDMETHODIMP OnAmbientPropertyChange(DISPID id) override;
    STDMETHODIMP FreezeEvents(BOOL freeze) override;

    // IPersist, IPersistStreamInit (kvmp_control_persist.cpp)
    STDMETHODIMP GetClassID(CLSID* clsid) override;
    STDMETHODIMP IsDirty() override;
    STDMETHODIMP Load(LPSTREAM stream) override;
    STDMETHODIMP Save(LPSTREAM stream, BOOL clear_dirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;
    STDMETHODIMP InitNew() override;

    // Property texts (kvmp_control_props.cpp): false for a value the control does not know.
    bool set_wmode(const std::string& mode);
    bool set_scale_name(const std::string& name);
    std::string scale_name() const;
    std::string props_text() const;
    void apply_prop(const std::string& name, const std::string& value);

private:
    // Private so that deletion happens through Release; a control on the stack or an outside
    // delete does not compile.
    ~KVMPControl();

    // KVMPPlayerHost
    void movie_send(const std::string& text) override;
    void movie_call(const std::string& request) override;
    void movie_invalidate() override;
    // Has no effect unless the control is active and has a site; the request is not kept for
    // later.
    void movie_capture(bool on) override;
    // KVMPLoaderClient
    void load_progress(int percent) override;
    // A null `movie` means the load failed and `error` says why; otherwise ownership passes to the
    // player.
    void load_done(std::unique_ptr<KVMPMovie> movie, const KVMPError& error) override;

    void fire_ready_state(long state);
    void fire_long(DISPID id, long value);
    // `count` must be at most 2, the size of the argument arrays inside. The strings are converted
    // for the call and freed when it returns.
    void fire_texts(DISPID id, const std::string* texts, UINT count);
    // The first that applies wins: bg_override_, then, with no movie loaded, the ambient colour or
    // white, then the movie's key colour if set, and last its background.
    COLORREF background() const;
    KVMPView view() const;
    void deactivate();
    void read_ambient_back();

    LONG refs_ = 1;
    // The order of these members matters. probe_ is built with the address of player_, so player_
    // comes before it, and destruction in reverse takes probe_ and loader_ down before player_ and
    // events_.
    KVMPConnectionPoint events_;
    KVMPPlayer player_;
    KVMPLoader loader_;
    KVMPProbe probe_;
    KVMPPtr<IOleClientSite> client_site_;
    // Used together with active_: a site alone does not mean that it can be asked to redraw or
    // capture the mouse.
    KVMPPtr<IOleInPlaceSiteWindowless> site_;
    KVMPPtr<IAdviseSink> view_sink_;
    bool active_ = false;
    bool have_pos_ = false;
    RECT pos_ = {0, 0, 0, 0};
    RECT last_bounds_ = {0, 0, 0, 0};
    SIZEL extent_ = {0, 0};

    long ready_state_ = KVPMOVIE_STATE_UNINITIALIZED;
    // Follows the loader's reports and is set to 100 when a load ends, even a failed one, so 100
    // does not prove success.
    long percent_ = 0;
    // VARIANT_TRUE is -1, not 1, so compare with VARIANT_FALSE rather than with 1.
    VARIANT_BOOL loop_ = VARIANT_TRUE;
    VARIANT_BOOL menu_ = VARIANT_TRUE;
    std::string wmode_ = "Window";
    int scale_ = KVPMOVIE_SCALE_SHOWALL;
    std::string quality_ = "High";
    std::string script_access_ = "sameDomain";
    // Any value from 0 up overrides, which lets black, 0, be chosen; that is why "none" is
    // negative.
    long bg_override_ = -1;          // 0xRRGGBB or -1 for the movie's own colour
    // Needed beside ambient_back_ because its initial 0 is also a real colour, black. While this
    // is false, a control without a movie uses white.
    bool have_ambient_ = false;
    COLORREF ambient_back_ = 0;
    std::string movie_url_;
};

#endif
