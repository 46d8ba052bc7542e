// The maker's window: its class and the ids of its controls, which the
// Wine test's driver finds them by.
#pragma once

#define MAKER_WINDOW_CLASS L"VoreltaMaker"
#define MAKER_PREVIEW_CLASS L"VoreltaMakerPreview"

#define CTL_PICTURES 100
#define CTL_ADD 101
#define CTL_ADD_FOLDER 102
#define CTL_REMOVE 103
#define CTL_UP 104
#define CTL_DOWN 105
#define CTL_CAPTION 106
#define CTL_TITLE 110
#define CTL_TITLE_COUNT 111
#define CTL_SECONDS 112
#define CTL_ORDER 113
#define CTL_FIT 114
#define CTL_TRANSITION 115
#define CTL_BACKGROUND 116
#define CTL_CODE_PAGE 117
#define CTL_ICON 118
#define CTL_ICON_BROWSE 119
#define CTL_PREVIEW 120
#define CTL_MOTION 121
#define CTL_MONITORS 122
#define CTL_CLOCK 123
#define CTL_CAPTIONS_FROM_NAME 124
#define CTL_MUSIC 125
#define CTL_MUSIC_BROWSE 126
#define CTL_CAPTIONS_FROM_DATE 127
#define CTL_BUILD 130
#define CTL_BUILD_NOTE 131
#define CTL_PROGRESS 132
#define CTL_CANCEL 133
#define CTL_RESULT 134
#define CTL_TEST 135
#define CTL_STATUS 136
#define CTL_BACKGROUND_PICK 137
// The File menu's commands.
#define CTL_NEW 140
#define CTL_OPEN 141
#define CTL_SAVE 142
#define CTL_SAVE_AS 143
#define CTL_EXIT 144
