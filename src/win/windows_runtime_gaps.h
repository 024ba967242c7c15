// Windows Runtime declarations that MinGW-w64's headers lack: the restricted error object
// that a failing Windows Runtime call attaches to its thread (restrictederrorinfo.h and
// roerrorapi.h of the Windows SDK). Included only by platform.h, and only on Windows.
#pragma once

// IRestrictedErrorInfo (restrictederrorinfo.idl, Windows 8 and later).
// {82BA7092-4C88-427D-A7BC-16DD93FEB67E}
struct IRestrictedErrorInfo : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetErrorDetails(BSTR* description, HRESULT* error,
                                                      BSTR* restricted_description,
                                                      BSTR* capability_sid) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetReference(BSTR* reference) = 0;
};

// Takes the calling thread's error object (S_FALSE and null when there is none).
extern "C" HRESULT WINAPI GetRestrictedErrorInfo(IRestrictedErrorInfo** info);
