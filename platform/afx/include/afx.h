// Umbrella header of the application framework layer.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <afx_app.h>
#include <afx_cmdtarget.h>
#include <afx_coll.h>
#include <afx_ctrl.h>
#include <afx_ddx.h>
#include <afx_except.h>
#include <afx_file.h>
#include <afx_gdi.h>
#include <afx_menu.h>
#include <afx_msgmap.h>
#include <afx_object.h>
#include <afx_string.h>
#include <afx_sync.h>
#include <afx_thread.h>
#include <afx_types.h>
#include <afx_wnd.h>
