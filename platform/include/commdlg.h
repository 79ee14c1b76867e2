// The open-file common dialog, in the record layout of its version-4 form.
#ifndef VELMORA_PLATFORM_COMMDLG_H
#define VELMORA_PLATFORM_COMMDLG_H

#include <windows.h>

// Declares the record a caller fills in to ask for a file, the flag bits that shape the dialog,
// and the calls that show it and fetch its error code. The record's field order and types form a
// binary layout, so they must not be rearranged.
typedef UINT_PTR(CALLBACK* LPOFNHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagOFNA {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCSTR lpstrFilter;
    LPSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;
    LPSTR lpstrFile;
    DWORD nMaxFile;
    LPSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCSTR lpstrInitialDir;
    LPCSTR lpstrTitle;
    DWORD Flags;
    // Both offsets count characters from the start of lpstrFile: for C:\A\b.txt the name is at 5
    // and the extension at 7.
    WORD nFileOffset;
    WORD nFileExtension;
    LPCSTR lpstrDefExt;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    LPCSTR lpTemplateName;
} OPENFILENAMEA, *LPOPENFILENAMEA;
typedef OPENFILENAMEA OPENFILENAME;

#define OFN_READONLY 0x00000001
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_ALLOWMULTISELECT 0x00000200
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_EXPLORER 0x00080000

#define FNERR_BUFFERTOOSMALL 0x3003

VM_EXTERN_C BOOL WINAPI GetOpenFileNameA(LPOPENFILENAMEA ofn);
VM_EXTERN_C DWORD WINAPI CommDlgExtendedError(void);

#endif
