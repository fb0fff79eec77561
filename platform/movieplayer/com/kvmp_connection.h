// One outgoing dispatch interface: IConnectionPoint over a list of advised sinks,
// and the firing of an event to each of them.
#ifndef KVMP_CONNECTION_H
#define KVMP_CONNECTION_H

#include <windows.h>
#include <ocidl.h>

#include <vector>

class KVMPConnectionPoint : public IConnectionPoint {
public:
    // `owner` is the container: it answers AddRef/Release and FindConnectionPoint.
    KVMPConnectionPoint(IConnectionPointContainer* owner, REFIID events);
    ~KVMPConnectionPoint();
    KVMPConnectionPoint(const KVMPConnectionPoint&) = delete;
    KVMPConnectionPoint& operator=(const KVMPConnectionPoint&) = delete;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP GetConnectionInterface(IID* iid) override;
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** out) override;
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override;
    STDMETHODIMP Unadvise(DWORD cookie) override;
    STDMETHODIMP EnumConnections(IEnumConnections** out) override;

    // Calls every sink advised when the fire starts and still advised when its turn
    // comes; `args` are in declared order. Sinks may advise, unadvise or call back meanwhile.
    void fire(DISPID id, VARIANT* args, UINT count);
    // Drops every sink (the control is closing).
    void clear();
    size_t sink_count() const { return sinks_.size(); }

private:
    struct Sink {
        DWORD cookie;
        IDispatch* sink;
    };
    bool advised(DWORD cookie) const;

    IConnectionPointContainer* owner_;
    IID events_;
    std::vector<Sink> sinks_;
    DWORD next_cookie_ = 1;
};

#endif
