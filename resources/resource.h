// Resource identifiers shared by the installer code and its resource script.
#pragma once

#define IDI_APP 101
#define IDD_INSTALL 103
#define IDD_ORDER 104
#define IDC_SAVER_NAME 1001
#define IDR_PACKAGE 1000
