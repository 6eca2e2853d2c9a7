// Message tables: per-class tables of typed entries, chained to the base class's table.
#pragma once

#include <windows.h>

#include <type_traits>

#include <afx_object.h>

class CCmdTarget;

// One thunk per entry calls the member handler with the message's arguments unpacked. For commands the
// id is the command id (lParam the CCmdUI* of an update pass); for notifications wParam carries the
// LRESULT* of the reply and lParam the NMHDR*.
using AfxMsgThunk = LRESULT (*)(CCmdTarget* target, UINT id, WPARAM wParam, LPARAM lParam);

struct AFX_MSGMAP_ENTRY {
  UINT nMessage;             // window message; WM_COMMAND and WM_NOTIFY entries also match nCode and ids
  UINT nCode;                // notification code of a command or notification entry
  UINT nID;                  // first command or control id
  UINT nLastID;              // last id of a range
  const UINT* pnRegistered;  // registered message number, read when a message arrives
  AfxMsgThunk pfn;           // null ends the table
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

// Notification code of a command from a menu or an accelerator.
#define CN_COMMAND 0

class CCmdTarget : public CObject {
 public:
  CCmdTarget() = default;
  CCmdTarget(const CCmdTarget&) = delete;
  CCmdTarget& operator=(const CCmdTarget&) = delete;

  // Runs the handler of a command (nCode a notification code, or CN_UPDATE_COMMAND_UI with the CCmdUI in
  // pExtra) or of a notification (nCode WM_NOTIFY in the high word); TRUE when a handler ran. With a
  // non-null pHandlerInfo it only tells whether a handler exists.
  virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo);

  static const AFX_MSGMAP* GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;

 protected:
  // The first entry of the class chain that handles this message; null when none does.
  static const AFX_MSGMAP_ENTRY* FindMessageEntry(const AFX_MSGMAP* map, UINT message, UINT code, UINT id);
};

// Extra data of a notification passed through OnCmdMsg.
struct AFX_NOTIFY {
  LRESULT* pResult;
  NMHDR* pNMHDR;
};

#define DECLARE_MESSAGE_MAP()                   \
 protected:                                     \
  static const AFX_MSGMAP* GetThisMessageMap(); \
  const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)        \
  const AFX_MSGMAP* theClass::GetMessageMap() const { \
    return GetThisMessageMap();                       \
  }                                                   \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {   \
    using ThisClass [[maybe_unused]] = theClass;      \
    using TheBaseClass [[maybe_unused]] = baseClass;  \
    static const AFX_MSGMAP_ENTRY entries[] = {
#define END_MESSAGE_MAP()                                                    \
  { 0, 0, 0, 0, nullptr, nullptr }                                           \
  }                                                                          \
  ;                                                                          \
  static const AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, entries}; \
  return &map;                                                               \
  }

namespace afx_msg {

template <typename F>
struct MemberOf;
template <typename C, typename R, typename... A>
struct MemberOf<R (C::*)(A...)> {
  using Class = C;
  using Signature = R(A...);
};

template <auto F>
auto* Self(CCmdTarget* target) {
  using C = typename MemberOf<decltype(F)>::Class;
  static_assert(std::is_base_of_v<CCmdTarget, C>, "message handlers are members of a command target");
  return static_cast<C*>(target);
}

template <auto F, typename Sig>
constexpr bool kHas = std::is_same_v<typename MemberOf<decltype(F)>::Signature, Sig>;

}  // namespace afx_msg
