// Identifiers of the main program: commands, ribbon controls, status-bar
// panes, windows and the accelerator table.
#ifndef TARVEL_RESOURCE_H
#define TARVEL_RESOURCE_H

// Resources of the application
#define IDR_MAINFRAME            128   // program icon, frame, framework shortcuts
#define IDD_ABOUTBOX             100   // the About box
#define IDC_STATIC_VERSION       1000  // version text of the About box
#define IDR_ACCEL_MAINFRAME      360   // the frame's own shortcut table

// Windows of the main view
#define IDC_TAB_CONTROL          100   // the main view's tab control

// Panes of the frame's status bar
#define ID_INDICATOR_SAVESTATE   296   // "LIN保存状态"
#define ID_INDICATOR_RIBBON      300   // divider pane

// Option check boxes
#define ID_OPTION_AUTOSCROLL     131
#define ID_OPTION_PAUSE          132
#define ID_OPTION_SHOWSEND       133
#define ID_OPTION_FILTER         134

// Ribbon boxes and their lists
#define ID_COMBO_WORKMODE        135
#define ID_LIST_WORKMODE         136
#define ID_COMBO_BAUD            137
#define ID_LIST_BAUD             138
#define ID_EDIT_FILTERMASK       139
#define ID_EDIT_FILTERID         140
#define ID_COMBO_RES             141
#define ID_LIST_RES              142

// Colour looks
#define ID_VIEW_APPLOOK_OFF_2007_BLUE   215
#define ID_VIEW_APPLOOK_OFF_2007_BLACK  216
#define ID_VIEW_APPLOOK_OFF_2007_SILVER 217
#define ID_VIEW_APPLOOK_OFF_2007_AQUA   218

// Commands. Ids from 32767 on are command ids only, never window ids.
#define ID_DEVICE_OPEN           32771 // F5
#define ID_DEVICE_CLOSE          32772 // F6
#define ID_SEND_DATA             32773 // F9
#define ID_CLEAR_TRACE           32774 // F1
#define ID_TOGGLE_AUTOSCROLL     32775 // F2
#define ID_TOGGLE_PAUSE          32776 // F3
#define ID_TOGGLE_SHOWSEND       32777 // F4
#define ID_SAVE_TRACE            32778 // Ctrl+S
#define ID_SAVE_TRACE_RT         32779 // Ctrl+Shift+S
#define ID_QUICK_SET             32782 // Ctrl+E
#define ID_TOGGLE_FILTER         32783 // Ctrl+F
#define ID_DETECT_BAUD           32784 // Ctrl+B
#define ID_SET_RESISTOR          32785 // Ctrl+R
#define ID_LABEL_RESISTOR        32786 // "选择匹配阻值", a text only
#define ID_SOFT_UPGRADE          32787
#define ID_FW_UPGRADE            32791
#define ID_NW_SOFT_UPGRADE       32795 // "检查更新"
#define ID_APP_ABOUT             57664
#define ID_APP_EXIT              57665

// The application button of the ribbon
#define ID_APP_BUTTON            32800

#endif
