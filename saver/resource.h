// Identifiers of the saver's resources, shared by saver.rc and the code.
#pragma once

#define IDS_DESCRIPTION 1
#define IDD_SETTINGS 100
#define IDC_ABOUT 101
#define IDC_SECONDS 102
#define IDC_ORDER 103
#define IDC_FIT 104
#define IDC_TRANSITION 105
#define IDC_MOTION 106
#define IDC_MONITORS 107
#define IDC_CLOCK 108
#define IDC_VOLUME 109
#define IDC_MUTE 110
