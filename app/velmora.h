/* The main window's procedures and state, shared by the program's modules
   and its tests. */
#ifndef VELMORA_VELMORA_H
#define VELMORA_VELMORA_H

#include <windows.h>
#include <commdlg.h>
#include <mmsystem.h>

class SongQueue;

extern char g_cmdTail[];
extern char g_className[];
extern SongQueue* g_queue;
extern int g_onTop;
extern UINT_PTR g_timerId;
extern char g_helpPath[];
extern int g_paused;
extern char g_songDir[];
extern char g_fileList[];
extern OPENFILENAMEA g_openFileName;

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);
LRESULT CALLBACK MainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void RegisterMainClass(HINSTANCE hInstance);

/* The process entry's rules for the command tail and the show state. */
char* DeriveCommandTail(char* commandLine);
int DeriveShowState(void);

void SendMciCommand(UINT stringId, long line);
void CheckMci(MCIERROR result, long line);
void Play(void);
void Pause(void);
void NextSong(void);
void PrevSong(void);
void Selection(void);
void EndOfSong(WPARAM outcome, LPARAM device);
void Shutdown(WPARAM ending);
void RefreshStatus(void);
void FormatHms(LONG seconds, char* output);
int AddSongsDialog(SongQueue* queue);

#endif
