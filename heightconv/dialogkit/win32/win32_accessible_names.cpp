#include "heightconv/dialogkit/win32/win32_accessible_names.h"

#include <commctrl.h>
#include <oleacc.h>

#include <new>

#include "heightconv/dialogkit/control_labels.h"

// Interface ids come from __uuidof, never from the IID_ symbols: the 64-bit
// oleacc import library also has those as functions, and the linker may take
// a function's thunk for the id.

namespace heightconv::dialogkit {
namespace {

constexpr UINT_PTR kNameSubclassId = 0x4E41;  // one subclass per named control
// Where a named control keeps its name: a property, since the subclass's own
// data cannot be read back without GetWindowSubclass, which the 64-bit
// import library lacks.
constexpr char kNameProperty[] = "dialogkit.accessibleName";

std::wstring* NameOf(HWND control) {
    return static_cast<std::wstring*>(::GetPropA(control, kNameProperty));
}

std::wstring WideOf(const std::string& utf8) {
    const int count =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(count > 0 ? count : 0), L'\0');
    if (count > 0) {
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                              count);
    }
    return wide;
}

bool IsSelf(const VARIANT& child) { return child.vt == VT_I4 && child.lVal == CHILDID_SELF; }

// The system's accessible object of a control under another name: every
// other question gets the system's answer. The system's annotation service
// (IAccPropServices) would do the same with less, but not every
// implementation of it keeps the name (Wine's refuses it), while this message
// is answered the same everywhere. Like every COM object it ends through
// Release, never through a base's destructor.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class NamedAccessible final : public IAccessible, public IOleWindow {
  public:
    NamedAccessible(IAccessible* system, HWND control, const std::wstring& name)
        : m_system(system), m_control(control), m_name(name) {
        m_system->AddRef();
    }
    NamedAccessible(const NamedAccessible&) = delete;
    NamedAccessible& operator=(const NamedAccessible&) = delete;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(IDispatch)) ||
            IsEqualIID(iid, __uuidof(IAccessible))) {
            *out = static_cast<IAccessible*>(this);
        } else if (IsEqualIID(iid, __uuidof(IOleWindow))) {
            // How WindowFromAccessibleObject finds the control again.
            *out = static_cast<IOleWindow*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        return static_cast<ULONG>(::InterlockedIncrement(&m_references));
    }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = ::InterlockedDecrement(&m_references);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    // IDispatch: no type information, so no late-bound name that could
    // differ from get_accName's.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (count == nullptr) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info != nullptr) *info = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) override {
        return E_NOTIMPL;
    }

    // IOleWindow
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override {
        if (window == nullptr) return E_POINTER;
        *window = m_control;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // IAccessible
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
        if (!IsSelf(child)) return m_system->get_accName(child, name);
        if (name == nullptr) return E_POINTER;
        *name = ::SysAllocStringLen(m_name.data(), static_cast<UINT>(m_name.size()));
        return *name != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
        return m_system->get_accParent(parent);
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override {
        return m_system->get_accChildCount(count);
    }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** object) override {
        return m_system->get_accChild(child, object);
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
        return m_system->get_accValue(child, value);
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override {
        return m_system->get_accDescription(child, description);
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
        return m_system->get_accRole(child, role);
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
        return m_system->get_accState(child, state);
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override {
        return m_system->get_accHelp(child, help);
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override {
        return m_system->get_accHelpTopic(file, child, topic);
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override {
        return m_system->get_accKeyboardShortcut(child, shortcut);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* child) override {
        return m_system->get_accFocus(child);
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* children) override {
        return m_system->get_accSelection(children);
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
        return m_system->get_accDefaultAction(child, action);
    }
    HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override {
        return m_system->accSelect(flags, child);
    }
    HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height,
                                          VARIANT child) override {
        return m_system->accLocation(left, top, width, height, child);
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override {
        return m_system->accNavigate(direction, start, end);
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* child) override {
        return m_system->accHitTest(x, y, child);
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
        return m_system->accDoDefaultAction(child);
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override {
        return m_system->put_accValue(child, value);
    }

  private:
    ~NamedAccessible() { m_system->Release(); }

    IAccessible* m_system;
    HWND m_control;
    std::wstring m_name;
    LONG m_references = 1;
};
#pragma GCC diagnostic pop

// The control's own accessible object under its name, handed out through
// the system's marshalling; 0 leaves the question to the system.
LRESULT AnswerClientObject(HWND control, WPARAM wParam, const std::wstring& name) {
    IAccessible* system = nullptr;
    if (FAILED(::CreateStdAccessibleObject(control, OBJID_CLIENT, __uuidof(IAccessible),
                                           reinterpret_cast<void**>(&system)))) {
        return 0;
    }
    auto* named = new (std::nothrow) NamedAccessible(system, control, name);
    system->Release();
    if (named == nullptr) return 0;
    const LRESULT answer =
        ::LresultFromObject(__uuidof(IAccessible), wParam, static_cast<IAccessible*>(named));
    named->Release();
    return answer > 0 ? answer : 0;
}

LRESULT CALLBACK AnswerNamed(HWND control, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                             DWORD_PTR) {
    std::wstring* name = NameOf(control);
    // The object id is a 32-bit value, whatever the width of LPARAM.
    if (message == WM_GETOBJECT && name != nullptr &&
        static_cast<LONG>(static_cast<DWORD>(lParam)) == static_cast<LONG>(OBJID_CLIENT)) {
        if (const LRESULT answer = AnswerClientObject(control, wParam, *name)) return answer;
    } else if (message == WM_NCDESTROY) {
        ::RemoveWindowSubclass(control, &AnswerNamed, kNameSubclassId);
        ::RemovePropA(control, kNameProperty);
        delete name;
    }
    return ::DefSubclassProc(control, message, wParam, lParam);
}

}  // namespace

bool SetAccessibleName(HWND control, const std::string& name) {
    if (std::wstring* kept = NameOf(control)) {
        *kept = WideOf(name);
    } else {
        auto* wide = new (std::nothrow) std::wstring(WideOf(name));
        if (wide == nullptr) return false;
        if (!::SetPropA(control, kNameProperty, wide)) {
            delete wide;
            return false;
        }
        if (!::SetWindowSubclass(control, &AnswerNamed, kNameSubclassId, 0)) {
            ::RemovePropA(control, kNameProperty);
            delete wide;
            return false;
        }
    }
    // Tools that keep what they read learn that the name changed.
    ::NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, control, OBJID_CLIENT, CHILDID_SELF);
    return true;
}

bool NameFieldsByLabels(HWND dialog, std::span<const ControlTemplate> controls) {
    bool named = true;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        if (controls[i].controlClass != ControlClass::Edit) continue;
        const int label = LabelOfField(controls, i);
        if (label < 0) continue;
        const HWND field = ::GetDlgItem(dialog, controls[i].id);
        const std::string name = SpokenLabel(controls[static_cast<std::size_t>(label)].text);
        if (field == nullptr || !SetAccessibleName(field, name)) named = false;
    }
    return named;
}

}  // namespace heightconv::dialogkit
