// Message maps: static tables that route window messages to handlers.
//
// Each class with a map declares DECLARE_MESSAGE_MAP() and defines its table
// between BEGIN_MESSAGE_MAP(Class, Base) and END_MESSAGE_MAP(). Lookup walks
// from the most derived table to the base tables; the first match wins.
#pragma once

#include "heightconv/dialogkit/afx_types.h"

class CCmdTarget;

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;
    UINT nCode;  // WM_COMMAND only: the notification code
    UINT nID;    // WM_COMMAND only: the control or command id
    void (*pfn)(CCmdTarget* target, WPARAM wParam, LPARAM lParam, LRESULT& result);
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;  // ends with an entry whose pfn is null
};

#define afx_msg

#define DECLARE_MESSAGE_MAP()                     \
  protected:                                      \
    static const AFX_MSGMAP* GetThisMessageMap(); \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                        \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                 \
        using ThisClass [[maybe_unused]] = theClass;                                  \
        using TheBaseClass = baseClass;                                               \
        static const AFX_MSGMAP_ENTRY messageEntries[] = {
#define END_MESSAGE_MAP()                                                                        \
    { 0, 0, 0, nullptr }                                                                         \
    }                                                                                            \
    ;                                                                                            \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &messageEntries[0]}; \
    return &messageMap;                                                                          \
    }

#define AFX_MAP_TARGET(target) static_cast<ThisClass*>(target)

#define ON_COMMAND(id, memberFxn)                                                             \
    {WM_COMMAND, 0, static_cast<UINT>(id), [](CCmdTarget* target, WPARAM, LPARAM, LRESULT&) { \
         (AFX_MAP_TARGET(target)->*(memberFxn))();                                            \
     }},

#define ON_BN_CLICKED(id, memberFxn)                    \
    {WM_COMMAND, BN_CLICKED, static_cast<UINT>(id),     \
     [](CCmdTarget* target, WPARAM, LPARAM, LRESULT&) { \
         (AFX_MAP_TARGET(target)->*(memberFxn))();      \
     }},

#define ON_WM_INITDIALOG()                                                          \
    {WM_INITDIALOG, 0, 0, [](CCmdTarget* target, WPARAM, LPARAM, LRESULT& result) { \
         result = AFX_MAP_TARGET(target)->OnInitDialog();                           \
     }},

#define ON_WM_SYSCOMMAND()                                                                 \
    {WM_SYSCOMMAND, 0, 0, [](CCmdTarget* target, WPARAM wParam, LPARAM lParam, LRESULT&) { \
         AFX_MAP_TARGET(target)->OnSysCommand(static_cast<UINT>(wParam), lParam);          \
     }},

#define ON_WM_PAINT() \
    {WM_PAINT, 0, 0,  \
     [](CCmdTarget* target, WPARAM, LPARAM, LRESULT&) { AFX_MAP_TARGET(target)->OnPaint(); }},

#define ON_WM_QUERYDRAGICON()                                                           \
    {WM_QUERYDRAGICON, 0, 0, [](CCmdTarget* target, WPARAM, LPARAM, LRESULT& result) {  \
         result = reinterpret_cast<LRESULT>(AFX_MAP_TARGET(target)->OnQueryDragIcon()); \
     }},

#define ON_WM_DROPFILES()                                                            \
    {WM_DROPFILES, 0, 0, [](CCmdTarget* target, WPARAM wParam, LPARAM, LRESULT&) {   \
         AFX_MAP_TARGET(target)->OnDropFiles(                                        \
             *reinterpret_cast<const heightconv::dialogkit::DroppedFiles*>(wParam)); \
     }},

// Base of everything that can own a message map.
class CCmdTarget {
  public:
    virtual ~CCmdTarget() = default;

    // Runs the first matching handler; false when no table has one.
    bool DispatchMessageMap(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

  protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
};
