// The control's properties, persistence, dispatch, activation and module lifetime.
#include <olectl.h>

#include "kvmp_fixture.h"

using kvmptest::get_variable;
using kvmptest::set_variable;

namespace {

// Drives the control through its COM interfaces as a container would: properties, a property
// stream, late-bound calls, activation and the DLL's exports. Most tests use the fixture's host,
// which already holds an activated control; others create their own through the DLL. References
// and strings obtained in a test are released in it, which matters beyond tidiness, because the
// module test counts live objects.
BSTR text(const wchar_t* s) { return SysAllocString(s); }

// Reads the mode as a plain string and frees the BSTR; a null one reads as empty.
std::wstring wmode(IKvpMoviePlayer* c) {
    BSTR b = nullptr;
    c->get_WMode(&b);
    std::wstring s = b ? b : L"";
    SysFreeString(b);
    return s;
}

// Builds a stream as Load expects it: a header with the magic and the body's length in bytes, then
// the body without a terminator. The caller releases it, which also frees its memory.
IStream* props_stream(const std::string& body, DWORD magic = KVPMOVIE_PROPS_MAGIC) {
    IStream* s = nullptr;
    CreateStreamOnHGlobal(nullptr, TRUE, &s);
    KvpMoviePropsHeader h = {magic, (DWORD)body.size()};
    s->Write(&h, sizeof h, nullptr);
    s->Write(body.data(), (ULONG)body.size(), nullptr);
    LARGE_INTEGER zero = {};
    // Writing has moved the position to the end; Load reads from the current position.
    s->Seek(zero, STREAM_SEEK_SET, nullptr);
    return s;
}

}  // namespace

TEST_F(MovieTest, FlashVersionReportsMajorTenInBits16To23) {
    long v = 0;
    ASSERT_EQ(host->control()->FlashVersion(&v), S_OK);
    // The major version is the low byte of the upper word, so 0x000A0000 reads as 10.
    EXPECT_EQ((v >> 16) & 0xFF, 10);
}

TEST_F(MovieTest, BackgroundColorRoundTrip) {
    play("stage width=10 height=10 background=#102030\n");
    IKvpMoviePlayer* c = host->control();
    long rgb = 0;
    c->get_BackgroundColor(&rgb);
    EXPECT_EQ(rgb, 0x102030);
    EXPECT_EQ(c->put_BackgroundColor(0xA1B2C3), S_OK);
    c->get_BackgroundColor(&rgb);
    EXPECT_EQ(rgb, 0xA1B2C3);
    // The first value that does not fit in 24 bits.
    EXPECT_EQ(c->put_BackgroundColor(0x1000000), E_INVALIDARG);
    EXPECT_EQ(c->put_BackgroundColor(-1), S_OK);  // back to the movie's own
    c->get_BackgroundColor(&rgb);
    EXPECT_EQ(rgb, 0x102030);
}

TEST_F(MovieTest, ModesAcceptKnownValuesOnly) {
    IKvpMoviePlayer* c = host->control();
    // The lower-case name is accepted and read back in its canonical spelling, and a refused name
    // leaves the mode as it was.
    BSTR t = text(L"transparent"), bad = text(L"Glass");
    EXPECT_EQ(c->put_WMode(t), S_OK);
    EXPECT_EQ(wmode(c), L"Transparent");
    EXPECT_EQ(c->put_WMode(bad), E_INVALIDARG);
    EXPECT_EQ(wmode(c), L"Transparent");
    SysFreeString(t);
    SysFreeString(bad);
    EXPECT_EQ(c->put_ScaleMode(3), S_OK);
    // One past the highest accepted mode; the 3 set before has to survive the refusal.
    EXPECT_EQ(c->put_ScaleMode(4), E_INVALIDARG);
    int mode = -1;
    c->get_ScaleMode(&mode);
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(c->put_Loop(VARIANT_FALSE), S_OK);
    EXPECT_EQ(c->put_Menu(VARIANT_FALSE), S_OK);
    // Starts as the opposite of the expected value, so a getter that writes nothing fails the
    // test.
    VARIANT_BOOL on = VARIANT_TRUE;
    c->get_Loop(&on);
    EXPECT_EQ(on, VARIANT_FALSE);
}

TEST_F(MovieTest, PropertyBlockOfTheTemplateIsLoaded) {
    IPersistStreamInit* p = nullptr;
    ASSERT_EQ(host->control()->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&p)), S_OK);
    EXPECT_EQ(p->InitNew(), S_OK);
    // The last line names a property the control does not have; Load has to succeed all the same.
    IStream* s = props_stream("WMode=Opaque\nQuality=High\nAllowScriptAccess=always\nScale=NoScale\nUnknown=1\n");
    EXPECT_EQ(p->Load(s), S_OK);
    s->Release();
    EXPECT_EQ(wmode(host->control()), L"Opaque");
    int mode = -1;
    host->control()->get_ScaleMode(&mode);
    EXPECT_EQ(mode, KVPMOVIE_SCALE_NOSCALE);
    BSTR b = nullptr;
    host->control()->get_AllowScriptAccess(&b);
    EXPECT_STREQ(b, L"always");
    SysFreeString(b);
    host->control()->get_Quality(&b);
    EXPECT_STREQ(b, L"High");
    SysFreeString(b);

    // A wrong magic refuses the whole stream, so the valid WMode line in it must not take effect.
    IStream* wrong = props_stream("WMode=Transparent\n", 0x12345678);
    EXPECT_EQ(p->Load(wrong), E_FAIL);
    wrong->Release();
    EXPECT_EQ(wmode(host->control()), L"Opaque");

    // What Save writes, Load reads back.
    IStream* saved = nullptr;
    CreateStreamOnHGlobal(nullptr, TRUE, &saved);
    EXPECT_EQ(p->Save(saved, TRUE), S_OK);
    LARGE_INTEGER zero = {};
    saved->Seek(zero, STREAM_SEEK_SET, nullptr);
    // Changed between Save and Load, so that the mode read afterwards has to come from the stream.
    host->control()->put_ScaleMode(0);
    EXPECT_EQ(p->Load(saved), S_OK);
    host->control()->get_ScaleMode(&mode);
    EXPECT_EQ(mode, KVPMOVIE_SCALE_NOSCALE);
    saved->Release();
    p->Release();
}

TEST_F(MovieTest, DispatchReachesTheMembersByName) {
    IDispatch* d = host->control();
    // The name is written in lower case to show that the lookup ignores case.
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"setvariable")};
    DISPID id = 0;
    ASSERT_EQ(d->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    EXPECT_EQ(id, KVPMOVIE_DISPID_SETVARIABLE);
    // Dispatch arguments are passed last one first: args[1] is the name and args[0] the value.
    VARIANT args[2];
    args[1].vt = VT_BSTR;
    args[1].bstrVal = text(L"who");
    args[0].vt = VT_BSTR;
    args[0].bstrVal = text(L"me");
    DISPPARAMS p = {args, nullptr, 2, 0};
    EXPECT_EQ(d->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr), S_OK);
    // The caller still owns the arguments after Invoke and frees their strings.
    VariantClear(&args[0]);
    VariantClear(&args[1]);
    EXPECT_EQ(get_variable(host->control(), "who"), "me");

    // A property put with its named argument, then the get.
    VARIANT mode;
    mode.vt = VT_I4;
    mode.lVal = 2;
    // Automation marks the new value of a property put as a named argument with this id, hence one
    // argument and one name.
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS pp = {&mode, &put, 1, 1};
    EXPECT_EQ(d->Invoke(KVPMOVIE_DISPID_SCALEMODE, IID_NULL, 0, DISPATCH_PROPERTYPUT, &pp, nullptr, nullptr, nullptr),
              S_OK);
    VARIANT r;
    VariantInit(&r);
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    EXPECT_EQ(d->Invoke(KVPMOVIE_DISPID_SCALEMODE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &r, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(r.lVal, 2);
    // Three kinds of failure are told apart: a known method with too few arguments, an unknown id
    // and an unknown name.
    EXPECT_EQ(d->Invoke(KVPMOVIE_DISPID_SETVARIABLE, IID_NULL, 0, DISPATCH_METHOD, &none, &r, nullptr, nullptr),
              DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(d->Invoke(999, IID_NULL, 0, DISPATCH_METHOD, &none, &r, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
    LPOLESTR unknown[] = {const_cast<LPOLESTR>(L"Play")};
    EXPECT_EQ(d->GetIDsOfNames(IID_NULL, unknown, 1, 0, &id), DISP_E_UNKNOWNNAME);
}

TEST_F(MovieTest, ActivatesWindowlessOnly) {
    EXPECT_TRUE(host->site.activated_windowless);
    // A second control, because the fixture's own has already been activated by its site.
    IKvpMoviePlayer* c = kvmptest::create_through_dll();
    IOleObject* ole = nullptr;
    c->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&ole));
    kvmptest::Site windowed;
    windowed.windowless = false;
    ole->SetClientSite(&windowed);
    RECT pos = {0, 0, 10, 10};
    // A site that refuses windowless activation gets an error; the control does not fall back to a
    // window of its own.
    EXPECT_EQ(ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &windowed, 0, nullptr, &pos), OLE_E_NOT_INPLACEACTIVE);
    DWORD status = 0;
    ole->GetMiscStatus(DVASPECT_CONTENT, &status);
    EXPECT_TRUE(status & OLEMISC_ACTIVATEWHENVISIBLE);
    EXPECT_TRUE(status & OLEMISC_SETCLIENTSITEFIRST);
    // The site lives on the stack, so the control has to let go of it before the test returns.
    ole->SetClientSite(nullptr);
    ole->Release();
    IOleInPlaceObjectWindowless* w = nullptr;
    c->QueryInterface(IID_IOleInPlaceObjectWindowless, reinterpret_cast<void**>(&w));
    // A handle that is not null shows that the failing call also clears its output.
    HWND wnd = reinterpret_cast<HWND>(1);
    EXPECT_EQ(w->GetWindow(&wnd), E_FAIL);
    EXPECT_EQ(wnd, nullptr);
    w->Release();
    c->Release();
}

TEST_F(MovieTest, InPlaceDeactivateTellsTheSite) {
    IOleInPlaceObjectWindowless* w = nullptr;
    host->control()->QueryInterface(IID_IOleInPlaceObjectWindowless, reinterpret_cast<void**>(&w));
    EXPECT_EQ(w->InPlaceDeactivate(), S_OK);
    EXPECT_EQ(host->site.deactivations, 1);
    w->Release();
}

// Uses no fixture, since its control would keep the module in use. The answer must turn to S_OK
// only after the last reference to the last object is gone.
TEST(MovieModule, CanUnloadOnlyWithoutLiveObjects) {
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    auto can_unload = kvmptest::movie_export<HRESULT(STDAPICALLTYPE*)()>("DllCanUnloadNow");
    ASSERT_NE(can_unload, nullptr);
    EXPECT_EQ(can_unload(), S_OK);
    IKvpMoviePlayer* a = kvmptest::create_through_dll();
    IKvpMoviePlayer* b = kvmptest::create_through_dll();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(can_unload(), S_FALSE);
    a->Release();
    EXPECT_EQ(can_unload(), S_FALSE);
    IConnectionPointContainer* cpc = nullptr;
    // Taken before b is released, so the object lives on through this interface alone.
    b->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc));
    b->Release();
    EXPECT_EQ(can_unload(), S_FALSE);  // the container interface still holds it
    cpc->Release();
    EXPECT_EQ(can_unload(), S_OK);
    OleUninitialize();
}

TEST(MovieModule, ClassObjectOfAnotherClassIsRefused) {
    auto get = kvmptest::movie_export<HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**)>("DllGetClassObject");
    ASSERT_NE(get, nullptr);
    void* out = reinterpret_cast<void*>(1);
    // An interface id stands in as a valid GUID that is not the control's class. The output starts
    // non-null to show that the refusal clears it.
    EXPECT_EQ(get(IID_IKvpMoviePlayer, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
}
