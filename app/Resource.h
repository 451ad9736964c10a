// Resource and control numbers of Quorix.
#pragma once

// Numbers up to 131 stay below the controls' 1000, so the two groups cannot collide.
constexpr int IDD_ABOUTBOX = 100;
constexpr int IDS_ABOUTBOX = 101;
constexpr int IDD_QUORIX_DIALOG = 102;
constexpr int IDD_LPT_DIALOG = 129;
constexpr int IDR_MAINFRAME = 130;
constexpr int IDB_LOGO = 131;

constexpr int IDC_ERASE = 1000;
constexpr int IDC_BLANK = 1001;
constexpr int IDC_PROGRAM = 1002;
constexpr int IDC_VERIFY = 1003;
constexpr int IDC_AUTO = 1004;
constexpr int IDC_LOCK1 = 1005;
constexpr int IDC_LOCK2 = 1006;
constexpr int IDC_LOCKBIT = 1007;
constexpr int IDC_LPT1 = 1008;
constexpr int IDC_LPT2 = 1009;
constexpr int IDC_LPT3 = 1010;
constexpr int IDC_DELAY_BIT = 1011;
constexpr int IDC_DELAY_BYTE = 1012;
constexpr int IDC_PROGRESS = 1013;
constexpr int IDC_OPEN_HEX = 1014;
constexpr int IDC_ABOUT_CABLE = 1015;
// Under the bar: what the window works on, and Stop for a long operation.
constexpr int IDC_STATUS_LINE = 1016;
constexpr int IDC_STOP = 1017;

// The About item's command in the window's menu.
constexpr unsigned IDM_ABOUTBOX = 0x0010;
