/* Command, control and string ids of Velmora 2: the vocabulary shared by the
   resource script and the program. Plain defines only, so that the resource
   compilers of both builds can read this file. */
#ifndef VELMORA_RESOURCE_H
#define VELMORA_RESOURCE_H

/* Commands and controls of DIAL_MAIN. */
#define ID_ADD_SONGS 100
#define ID_EXIT 101
#define ID_CLEAR 102
#define ID_MISC_GROUP 103
#define ID_PLAY 110
#define ID_PAUSE 111
#define ID_NEXT 112
#define ID_PREV 113
#define ID_HELP 120
#define ID_ABOUT 123
#define ID_LOOP 130
#define ID_ADD_CMDLINE 140
#define ID_STATUS 150
#define ID_SONG_LIST 202
#define ID_BLANK 203
#define ID_QUEUE_GROUP 204

/* Items the program adds to the system menu. */
#define ID_SYS_ON_TOP 150
#define ID_SYS_PAUSE 151

/* Controls of DIAL_ABOUT. */
#define ID_ABOUT_ADDRESS 105
#define ID_ABOUT_TITLE 114
#define ID_ABOUT_ICON 118
#define ID_ABOUT_NOTICE 119

/* The string table. */
#define IDS_APPNAME 52
#define IDS_INTERNAL 53
#define IDS_NO_DIALOG 54
#define IDS_WINDOW_ERROR 64
#define IDS_MCI_ERROR 65
#define IDS_MENU_ERROR 66
#define IDS_ON_TOP 67
#define IDS_NO_MEMORY 68
#define IDS_INTERNAL_SUPPORT 69
#define IDS_PAUSE 70
#define IDS_FILTER 71
#define IDS_MCI_OPEN_SEQ 100
#define IDS_MCI_PLAY 101
#define IDS_MCI_PAUSE 102
#define IDS_MCI_CLOSE 103
#define IDS_MCI_LENGTH 104
#define IDS_MCI_POSITION 105
#define IDS_MCI_MS 106
#define IDS_MCI_MODE 107
#define IDS_TIME_FMT 108
#define IDS_TITLE_FMT 109
#define IDS_MCI_OPEN_WAVE 110
#define IDS_EXE_NAME 10000
#define IDS_ERR_CAPTION 10001
#define IDS_FATAL_CAPTION 10002
#define IDS_GDI_ERROR 10003
#define IDS_INI_NAME 10005
#define IDS_NO_ACCELS 10007
#define IDS_HELP_NAME 10008
#define IDS_HELP_ERROR 10009

#endif
