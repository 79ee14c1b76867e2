/* Ids of the sample catalogue that rc_tests compiles at build time. */
#ifndef SAMPLE_H
#define SAMPLE_H

#define IDS_PLAIN 1
#define IDS_ESCAPES 2
#define IDS_QUOTES 3
#define IDS_LONG 40000
#define IDC_FIRST 100
#define IDC_SECOND 101
#define IDC_STATIC -1
#define CMD_OPEN 500
#define CMD_HELP 501
#define STYLE_CHILD 0x40000000
#define STYLE_VISIBLE 0x10000000
#define STYLE_CHILD_VISIBLE STYLE_CHILD | STYLE_VISIBLE
#define NUMBERED_DIALOG 7

#endif
